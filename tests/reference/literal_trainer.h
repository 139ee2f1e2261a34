// The whole training job written plainly from its definition, on doubles and
// with the C library's own text routines: what the trainer must print and
// write, byte for byte.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "common/types.h"
#include "reference/boost_reference.h"

namespace trainer {

struct LiteralRun {
  std::string console;                       // everything after the pause's key press included
  std::map<std::string, std::string> files;  // relative path -> content
};

// Where a literal run takes its feature values from: a round's selection over
// every feature under the given weights, and one feature's value for every
// sample in sample order. Both must be those of LiteralPairFeatures on the set.
class LiteralFeatures {
 public:
  virtual ~LiteralFeatures() = default;
  virtual LiteralSelection Select(const std::vector<double>& weights) = 0;
  virtual std::vector<double> Column(int feature) = 0;
};

// Reads sample `sample` of the set under root into image with fscanf, over the
// labels the files before it left. Throws std::runtime_error if it cannot be opened.
void ReadLiteralSample(const std::string& root, int sample, int positiveCount, LabelImage& image);

// Every round from the given features of the set's samples.
LiteralRun RunLiteralRounds(LiteralFeatures& features, int positiveCount, int negativeCount,
                            int rounds);

// Reads the sample set under sampleRoot (which must be complete and well formed)
// into rows of doubles and runs every round; for small training sets.
LiteralRun RunLiteralTraining(const std::string& sampleRoot, int positiveCount, int negativeCount,
                              int rounds);

}  // namespace trainer
