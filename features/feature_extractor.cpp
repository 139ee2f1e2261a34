#include "features/feature_extractor.h"

#include "features/block_histograms.h"
#include "features/histogram_set.h"
#include "features/pair_features.h"

namespace trainer {

// About 220 KB: on the heap rather than on the stack of the thread that holds it.
struct FeatureExtractor::Scratch {
  CellIntegral cells;
  HistogramSet histograms;
};

FeatureExtractor::FeatureExtractor() : scratch_(std::make_unique<Scratch>()) {}
FeatureExtractor::~FeatureExtractor() = default;

void FeatureExtractor::Extract(const LabelImage& image, int firstFeature,
                               std::span<double> features) {
  BuildHistogramSet(image, scratch_->cells, scratch_->histograms);
  PairFeatureRange(scratch_->histograms, firstFeature, features);
}

}  // namespace trainer
