#include "boost/weight_update.h"

#include <array>
#include <cmath>

#include "boost/useful_threads.h"
#include "common/cpu_count.h"
#include "model/bin_confidence.h"

namespace trainer {

// Cloned for the widest vectors the CPU has, since the build targets any x86-64;
// the vector loops are elementwise and the total stays sequential, so every clone
// gives the same bits.
[[gnu::target_clones("avx512f", "avx2", "default")]] void UpdateWeights(
    std::span<const std::uint8_t> bins, const ClassHistogram& histogram, int positiveCount,
    std::span<double> weights, int threads) {
  // A sample's factor depends only on its class and bin, so the 32 factors are
  // the very values a per-sample exp(log(...)) would produce.
  std::array<double, kFeatureBins> posFactor;
  std::array<double, kFeatureBins> negFactor;
  for (int b = 0; b < kFeatureBins; ++b) {
    const double c = BinConfidence(histogram.bins[b]);
    posFactor[b] = std::exp(-c);
    negFactor[b] = std::exp(c);
  }
  const int sampleCount = static_cast<int>(weights.size());
  const int team = UsefulThreads(sampleCount, threads);
#pragma omp parallel num_threads(team)
  {
    PlaceThisThread();
#pragma omp for schedule(static)
    for (int i = 0; i < sampleCount; ++i) {
      const double factor = i < positiveCount ? posFactor[bins[i]] : negFactor[bins[i]];
      weights[i] = factor * weights[i];
    }
  }
  // The order of this sum fixes the last bits of every weight, so it stays sequential.
  double total = 0.0;
  for (int i = 0; i < sampleCount; ++i) total += weights[i];
#pragma omp parallel num_threads(team)
  {
    PlaceThisThread();
#pragma omp for schedule(static)
    for (int i = 0; i < sampleCount; ++i) weights[i] = weights[i] / total;
  }
}

}  // namespace trainer
