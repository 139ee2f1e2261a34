// Running scores of the strong classifier on the training set. Adding one
// round's confidences to the kept scores gives exactly the scores that summing
// rounds 0..t afresh from 0.0 gives, since the terms are added in round order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/lookup_table.h"

namespace trainer {

struct DetectionCounts {
  int truePositives;
  int falsePositives;
};

class TrainingScores {
 public:
  explicit TrainingScores(int sampleCount) : scores_(sampleCount, 0.0) {}

  // Adds the confidence of each sample's bin in `table`; bins.size() == sampleCount.
  void AddRound(std::span<const std::uint8_t> bins, const LookupTable& table, int threads);

  // Samples with score >= 0 count as detected.
  DetectionCounts Count(int positiveCount, int threads) const;

 private:
  std::vector<double> scores_;
};

}  // namespace trainer
