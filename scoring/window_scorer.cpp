#include "scoring/window_scorer.h"

#include "bins/feature_bin.h"
#include "model/bin_confidence.h"

namespace trainer {

WindowScorer::WindowScorer(const Model& model)
    : features_(model.features), confidences_(model.tables.size()) {
  for (std::size_t r = 0; r < confidences_.size(); ++r) {
    for (int b = 0; b < kFeatureBins; ++b) {
      confidences_[r][b] = BinConfidence(model.tables[r].bins[b]);
    }
  }
}

double WindowScorer::Score(std::span<const double> features) const {
  double score = 0.0;
  for (std::size_t r = 0; r < features_.size(); ++r) {
    score += confidences_[r][FeatureBin(features[features_[r]])];
  }
  return score;
}

void WindowScorer::StagedScores(std::span<const double> features, std::span<double> staged) const {
  double score = 0.0;
  for (std::size_t r = 0; r < features_.size(); ++r) {
    score += confidences_[r][FeatureBin(features[features_[r]])];
    staged[r] = score;
  }
}

}  // namespace trainer
