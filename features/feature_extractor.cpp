#include "features/feature_extractor.h"

#include "features/block_histograms.h"
#include "features/block_layout.h"
#include "features/histogram_set.h"
#include "features/pair_features.h"

namespace trainer {

struct FeatureExtractor::Scratch {
  CellIntegral cells;
  HistogramSet histograms;
};

FeatureExtractor::FeatureExtractor() = default;
FeatureExtractor::~FeatureExtractor() = default;

int FeatureExtractor::PrepareBlocks() {
  width = kImageWidth;
  blockCount = LayoutBlockCount();
  scratch_ = std::make_unique<Scratch>();
  return 0;
}

int FeatureExtractor::ComputeBlockHistograms(const LabelImage& image) {
  BuildHistogramSet(image, scratch_->cells, scratch_->histograms);
  return 0;
}

int FeatureExtractor::ComputePairFeatures(std::span<double> features) const {
  PairFeatures(scratch_->histograms, features);
  return 0;
}

int FeatureExtractor::ComputePairFeatures(std::span<double> features, int firstFeature) const {
  PairFeatureRange(scratch_->histograms, firstFeature, features);
  return 0;
}

const BlockHistogram& FeatureExtractor::Histogram(int block) const {
  return scratch_->histograms.blocks[block];
}

}  // namespace trainer
