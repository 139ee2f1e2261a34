// Turns one label image into its feature values in one call: the label
// histograms of the 492 blocks (block_histograms.h), then the Bhattacharyya
// coefficient of every pair of them (pair_features.h). An instance holds the
// scratch of one extraction (about 220 KB, allocated when it is made), so a
// thread that extracts keeps one instance and allocates nothing per image; an
// instance is for one thread at a time. What it gives depends on the image
// alone, never on what the instance extracted before.
#pragma once

#include <memory>
#include <span>

#include "common/types.h"

namespace trainer {

class FeatureExtractor {
 public:
  FeatureExtractor();
  ~FeatureExtractor();

  // Features firstFeature .. firstFeature + features.size() of image (the full
  // vector when firstFeature is 0 and features.size() is kFeatureCount),
  // computing little more than the range; a feature has the same bits in every
  // range that holds it.
  // Precondition: every label lies in kLowestBinnedLabel .. kHighestBinnedLabel
  // (samples/label_range.h); 0 <= firstFeature, firstFeature + features.size() <= kFeatureCount.
  void Extract(const LabelImage& image, int firstFeature, std::span<double> features);

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace trainer
