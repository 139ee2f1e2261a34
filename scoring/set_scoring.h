// Scores every window of a sample set with a model. Files are read in the
// set's order into one label image, as the trainer reads its set: a pixel a
// file does not list keeps the label the files before it left, starting at 0.
// Worker threads read each batch of files while they score the batch before;
// results do not depend on their number.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "samples/sample_set.h"
#include "scoring/window_scorer.h"

namespace trainer {

struct SetScores {
  int positiveCount = 0;
  int windowCount = 0;
  std::vector<double> scores;  // per window, positives first
  // When requested: row w holds window w's scores after rounds 1 .. R.
  std::vector<double> staged;
};

// Fails for the first file in order that could not be read, naming it and the
// reason. Precondition: threads >= 1.
Status ScoreSampleSet(const SampleSet& set, const WindowScorer& scorer, bool staged, int threads,
                      SetScores& result);

}  // namespace trainer
