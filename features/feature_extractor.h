// Turns one label image into its feature vector: the label histograms of the 492
// blocks and the Bhattacharyya coefficient of every pair of them. Each instance
// owns its scratch, so one instance per worker thread runs independently.
#pragma once

#include <memory>
#include <span>

#include "common/types.h"

namespace trainer {

class FeatureExtractor {
 public:
  FeatureExtractor();
  ~FeatureExtractor();

  // Allocates the block buffers; call once before anything else.
  int PrepareBlocks();

  // Precondition: every label lies in -10 .. 260.
  int ComputeBlockHistograms(const LabelImage& image);

  // Precondition: features.size() == kFeatureCount; histograms computed.
  int ComputePairFeatures(std::span<double> features) const;
  // Features firstFeature .. firstFeature + features.size() only, the same values.
  // Precondition: histograms computed; the range lies within 0 .. kFeatureCount.
  int ComputePairFeatures(std::span<double> features, int firstFeature) const;

  const BlockHistogram& Histogram(int block) const;

  int width = 0;
  int blockCount = 0;

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace trainer
