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

#if defined(__x86_64__) && defined(__BMI2__) && defined(__AVX__)

// The loop is bound by one load-add-store per bin, so the bin extraction must
// stay off that path: pdep spreads eight nibbles into eight bytes in one step, and
// with the feature's offset a compile-time constant each add addresses memory directly.
// Adds w to the sums of two consecutive features, whose bins are the low two bytes
// of `bins`, and returns the remaining bins. Written out because the compiler
// spends two extra instructions per bin on extracting it: here both bins come from
// one 16-bit step (the low and high byte registers), and each add reads and writes
// its sum through a single address. Each sum is still one load, add and store.
template <int kOffset>
inline std::uint64_t AddPair(std::uint64_t bins, double* group, double w) {
  std::uint64_t low;
  std::uint64_t high;
  double sum0;
  double sum1;
  asm volatile(
      "movzbl %b[bins], %k[low]\n\t"
      "movzbl %h[bins], %k[high]\n\t"
      "shrq $16, %[bins]\n\t"
      "vaddsd %c[first](%[group],%[low],8), %[w], %[sum0]\n\t"
      "vmovsd %[sum0], %c[first](%[group],%[low],8)\n\t"
      "vaddsd %c[second](%[group],%[high],8), %[w], %[sum1]\n\t"
      "vmovsd %[sum1], %c[second](%[group],%[high],8)"
      : [bins] "+Q"(bins), [low] "=&S"(low), [high] "=&D"(high), [sum0] "=&x"(sum0),
        [sum1] "=&x"(sum1)
      : [group] "r"(group), [w] "x"(w), [first] "i"(kOffset * 8),
        [second] "i"((kOffset + kFeatureBins) * 8)
      : "memory");
  return bins;
}

// The eight features whose bins are the eight bytes of `bins`.
inline void AddGroup(std::uint64_t bins, double* group, double w) {
  bins = AddPair<0 * kFeatureBins>(bins, group, w);
  bins = AddPair<2 * kFeatureBins>(bins, group, w);
  bins = AddPair<4 * kFeatureBins>(bins, group, w);
  AddPair<6 * kFeatureBins>(bins, group, w);
}

void AddSamplesTuned(const std::uint8_t* tile, const double* weights, int begin, int end,
                     double* sums) {
  constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
  for (int i = begin; i < end; ++i) {
    const std::uint8_t* row = tile + static_cast<std::size_t>(i) * kTileBytes;
    std::uint32_t packed[kTileBytes / 4];
    std::memcpy(packed, row, kTileBytes);
#pragma GCC unroll 8
    for (int g = 0; g < kTileBytes / 4; ++g) {
      AddGroup(_pdep_u64(packed[g], kLowNibbles), sums + g * 8 * kFeatureBins, weights[i]);
    }
  }
}

#endif

using Lanes = std::array<double, kTileFeatures>;
using ClassLanes = CriteriaScratch::ClassLanes;  // [bin][feature]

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
void NormalisedClass(const std::array<double, TileSums::kSize>& sums, ClassLanes& h,
                     ClassLanes& out) {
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
#if defined(__x86_64__) && defined(__BMI2__) && defined(__AVX__)
  ClearSums(sums);
  const int sampleCount = static_cast<int>(weights.size());
  AddSamplesTuned(tile, weights.data(), 0, positiveCount, sums.pos.data());
  AddSamplesTuned(tile, weights.data(), positiveCount, sampleCount, sums.neg.data());
#else
  AccumulateTilePlain(tile, weights, positiveCount, sums);
#endif
}

void TileCriteria(const TileSums& sums, std::array<double, BinStore::kTileFeatures>& criteria,
                  CriteriaScratch& scratch) {
  ClassLanes& neg = scratch.neg;
  ClassLanes& pos = scratch.pos;
  NormalisedClass(sums.neg, scratch.unsmoothed, neg);
  NormalisedClass(sums.pos, scratch.unsmoothed, pos);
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
