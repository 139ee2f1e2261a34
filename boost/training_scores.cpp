#include "boost/training_scores.h"

#include <array>

#include "boost/useful_threads.h"
#include "common/cpu_count.h"
#include "model/bin_confidence.h"

namespace trainer {

// Both passes are cloned for the widest vectors the CPU has, since the build
// targets any x86-64; they are elementwise, so every clone gives the same result.
[[gnu::target_clones("avx512f", "avx2", "default")]] void TrainingScores::AddRound(
    std::span<const std::uint8_t> bins, const LookupTable& table, int threads) {
  std::array<double, kFeatureBins> confidence;
  for (int b = 0; b < kFeatureBins; ++b) confidence[b] = BinConfidence(table.bins[b]);
  const int sampleCount = static_cast<int>(scores_.size());
  const int team = UsefulThreads(sampleCount, threads);
#pragma omp parallel num_threads(team)
  {
    PlaceThisThread();
#pragma omp for schedule(static)
    for (int i = 0; i < sampleCount; ++i) scores_[i] += confidence[bins[i]];
  }
}

[[gnu::target_clones("avx512f", "avx2", "default")]] DetectionCounts TrainingScores::Count(
    int positiveCount, int threads) const {
  int truePositives = 0;
  int falsePositives = 0;
  const int sampleCount = static_cast<int>(scores_.size());
  const int team = UsefulThreads(sampleCount, threads);
#pragma omp parallel num_threads(team) reduction(+ : truePositives, falsePositives)
  {
    PlaceThisThread();
#pragma omp for schedule(static)
    for (int i = 0; i < sampleCount; ++i) {
      if (scores_[i] >= 0.0) {
        if (i < positiveCount) {
          ++truePositives;
        } else {
          ++falsePositives;
        }
      }
    }
  }
  return {truePositives, falsePositives};
}

}  // namespace trainer
