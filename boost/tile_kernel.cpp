#include "boost/tile_kernel.h"

#include <cmath>
#include <cstring>

#if defined(__BMI2__) || defined(__AVX__)
#include <immintrin.h>
#endif

namespace {

constexpr int kTileFeatures = BinStore::kTileFeatures;
constexpr int kTileBytes = BinStore::kTileBytes;

void ClearSums(TileSums& sums) {
  sums.pos.fill(0.0);
  sums.neg.fill(0.0);
}

void AddSamplesPlain(const std::uint8_t* tile, const double* weights, int begin, int end,
                     double* sums) {
  for (int i = begin; i < end; ++i) {
    const std::uint8_t* row = tile + static_cast<std::size_t>(i) * kTileBytes;
    const double w = weights[i];
    for (int j = 0; j < kTileBytes; ++j) {
      sums[(2 * j) * kFeatureBins + (row[j] & 0x0F)] += w;
      sums[(2 * j + 1) * kFeatureBins + (row[j] >> 4)] += w;
    }
  }
}

#ifdef __BMI2__

// The loop is bound by one load-add-store per bin, so the bin extraction must
// stay off that path: pdep spreads eight nibbles into eight bytes in one step, and
// with the feature's offset a compile-time constant each add addresses memory directly.
void AddSamplesTuned(const std::uint8_t* tile, const double* weights, int begin, int end,
                     double* sums) {
  constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
  for (int i = begin; i < end; ++i) {
    const std::uint8_t* row = tile + static_cast<std::size_t>(i) * kTileBytes;
    const double w = weights[i];
    std::uint32_t packed[kTileBytes / 4];
    std::memcpy(packed, row, kTileBytes);
#pragma GCC unroll 8
    for (int g = 0; g < kTileBytes / 4; ++g) {
      std::uint64_t bins = _pdep_u64(packed[g], kLowNibbles);
      double* group = sums + g * 8 * kFeatureBins;
#pragma GCC unroll 4
      for (int k = 0; k < 8; k += 2) {
        group[k * kFeatureBins + (bins & 0xFF)] += w;
        group[(k + 1) * kFeatureBins + ((bins >> 8) & 0xFF)] += w;
        bins >>= 16;
      }
    }
  }
}

#endif

using Lanes = std::array<double, kTileFeatures>;
using ClassLanes = std::array<Lanes, kFeatureBins>;  // [bin][feature]

void SqrtLanes(Lanes& x) {
  // The compiler keeps std::sqrt scalar for the sake of errno; the vector
  // instruction is correctly rounded just the same.
#ifdef __AVX__
  for (int f = 0; f < kTileFeatures; f += 4) {
    _mm256_storeu_pd(&x[f], _mm256_sqrt_pd(_mm256_loadu_pd(&x[f])));
  }
#else
  for (double& v : x) v = std::sqrt(v);
#endif
}

// Smooths and normalises one class of every feature in the tile. Each loop over
// f runs one feature per lane through exactly the scalar sequence of operations.
void NormalisedClass(const std::array<double, TileSums::kSize>& sums, ClassLanes& out) {
  ClassLanes h;
  for (int f = 0; f < kTileFeatures; ++f) {
    for (int b = 0; b < kFeatureBins; ++b) h[b][f] = sums[f * kFeatureBins + b];
  }
  for (int f = 0; f < kTileFeatures; ++f) {
    out[0][f] = (h[0][f] + h[1][f]) * 0.5;
    out[1][f] = (h[0][f] + h[1][f] + h[2][f] + h[3][f]) * 0.25;
    out[14][f] = (h[12][f] + h[13][f] + h[14][f] + h[15][f]) * 0.25;
    out[15][f] = (h[14][f] + h[15][f]) * 0.5;
  }
  for (int k = 2; k <= kFeatureBins - 3; ++k) {
    for (int f = 0; f < kTileFeatures; ++f) {
      out[k][f] = (h[k - 2][f] + h[k - 1][f] + h[k][f] + h[k + 1][f] + h[k + 2][f]) / 5.0;
    }
  }
  Lanes total;
  total.fill(0.0);
  for (int k = 0; k < kFeatureBins; ++k) {
    for (int f = 0; f < kTileFeatures; ++f) total[f] += out[k][f];
  }
  for (int k = 0; k < kFeatureBins; ++k) {
    for (int f = 0; f < kTileFeatures; ++f) out[k][f] = out[k][f] / total[f];
  }
}

}  // namespace

void AccumulateTilePlain(const std::uint8_t* tile, std::span<const double> weights,
                         int positiveCount, TileSums& sums) {
  ClearSums(sums);
  const int sampleCount = static_cast<int>(weights.size());
  AddSamplesPlain(tile, weights.data(), 0, positiveCount, sums.pos.data());
  AddSamplesPlain(tile, weights.data(), positiveCount, sampleCount, sums.neg.data());
}

void AccumulateTileTuned(const std::uint8_t* tile, std::span<const double> weights,
                         int positiveCount, TileSums& sums) {
#ifdef __BMI2__
  ClearSums(sums);
  const int sampleCount = static_cast<int>(weights.size());
  AddSamplesTuned(tile, weights.data(), 0, positiveCount, sums.pos.data());
  AddSamplesTuned(tile, weights.data(), positiveCount, sampleCount, sums.neg.data());
#else
  AccumulateTilePlain(tile, weights, positiveCount, sums);
#endif
}

void TileCriteria(const TileSums& sums, std::array<double, BinStore::kTileFeatures>& criteria) {
  ClassLanes neg;
  ClassLanes pos;
  NormalisedClass(sums.neg, neg);
  NormalisedClass(sums.pos, pos);
  Lanes overlap;
  overlap.fill(0.0);
  Lanes root;
  for (int b = 0; b < kFeatureBins; ++b) {
    for (int f = 0; f < kTileFeatures; ++f) root[f] = neg[b][f] * pos[b][f];
    SqrtLanes(root);
    for (int f = 0; f < kTileFeatures; ++f) overlap[f] += root[f];
  }
  for (int f = 0; f < kTileFeatures; ++f) criteria[f] = 2.0 * overlap[f];
}
