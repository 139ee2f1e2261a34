// The strong classifier of a loaded model applied to one window: the sum, over
// rounds in order from 0.0, of the confidence of the window's bin in each
// round's table. Confidences are taken once per table bin, the very values a
// per-window logarithm would give.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/model_files.h"

namespace trainer {

class WindowScorer {
 public:
  explicit WindowScorer(const Model& model);

  int rounds() const { return static_cast<int>(features_.size()); }

  // Precondition: features.size() == kFeatureCount.
  double Score(std::span<const double> features) const;

  // staged[r] := the score of rounds 0 .. r. Precondition: staged.size() == rounds().
  void StagedScores(std::span<const double> features, std::span<double> staged) const;

 private:
  std::vector<std::int32_t> features_;
  std::vector<std::array<double, kFeatureBins>> confidences_;
};

}  // namespace trainer
