#include "boost/tile_kernel.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace trainer {

namespace {

constexpr int kTileFeatures = BinStore::kTileFeatures;
constexpr int kTileBytes = BinStore::kTileBytes;

void ClearSums(TileSums& sums) {
  sums.pos.fill(0.0);
  sums.neg.fill(0.0);
}

// One eight-byte word of a row: 16 bins, feature 2j in the low nibble of byte j.
// The kernels take bins from row words held in registers: the sums are doubles the
// compiler cannot tell apart from the row's bytes, so a bin read from the row byte
// by byte would be read again after every store to a sum.
inline std::uint64_t RowWord(const std::uint8_t* tile, int sample, int word) {
  std::uint64_t bins;
  std::memcpy(&bins, tile + static_cast<std::size_t>(sample) * kTileBytes + word * 8, 8);
  return bins;
}

void AddSamplesReference(const std::uint8_t* tile, const double* weights, int begin, int end,
                         double* sums) {
  for (int i = begin; i < end; ++i) {
    const double w = weights[i];
#pragma GCC unroll 4
    for (int k = 0; k < kTileBytes / 8; ++k) {
      std::uint64_t bins = RowWord(tile, i, k);
      double* group = sums + k * 16 * kFeatureBins;
      for (int f = 0; f < 16; ++f) {
        group[f * kFeatureBins + (bins & 0x0F)] += w;
        bins >>= 4;
      }
    }
  }
}

#if defined(__x86_64__)

// The loop is bound by one load-add-store per bin, so the bin extraction must
// stay off that path: pdep spreads eight nibbles into eight bytes in one step, and
// with the feature's offset a compile-time constant each add addresses memory directly.
// Adds w to the sums of features kFeature and kFeature + 1, whose bins are the low
// two bytes of `bins`, and returns the remaining bins. Written out because the
// compiler spends two extra instructions per bin on extracting it: here both bins
// come from one 16-bit step (the low and high byte registers), and each add reads
// and writes its sum through a single address off the one base register `sums`.
// The statement names the tile's sums as the only memory it touches (no "memory"
// clobber), so the compiler keeps the row words and the weight in registers across
// it instead of reloading them.
template <int kFeature>
inline std::uint64_t AddPair(std::uint64_t bins, double* sums, double w) {
  using AllSums = double[kTileFeatures * kFeatureBins];
  std::uint64_t low;
  std::uint64_t high;
  double sum0;
  double sum1;
  asm volatile(
      "movzbl %b[bins], %k[low]\n\t"
      "movzbl %h[bins], %k[high]\n\t"
      "shrq $16, %[bins]\n\t"
      "vaddsd %c[first](%[base],%[low],8), %[w], %[sum0]\n\t"
      "vmovsd %[sum0], %c[first](%[base],%[low],8)\n\t"
      "vaddsd %c[second](%[base],%[high],8), %[w], %[sum1]\n\t"
      "vmovsd %[sum1], %c[second](%[base],%[high],8)"
      : [bins] "+Q"(bins), [low] "=&S"(low), [high] "=&D"(high), [sum0] "=&x"(sum0),
        [sum1] "=&x"(sum1), [sums] "+m"(*reinterpret_cast<AllSums*>(sums))
      : [base] "r"(sums), [w] "x"(w), [first] "i"(kFeature * kFeatureBins * 8),
        [second] "i"((kFeature + 1) * kFeatureBins * 8));
  return bins;
}

// The eight features from kFeature on, whose bins are the low eight nibbles of
// `packed` (pdep under a mask of 32 bits reads only the low 32 bits).
template <int kFeature>
[[gnu::target("bmi2,avx")]] inline void AddGroup(std::uint64_t packed, double* sums, double w) {
  constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
  std::uint64_t bins = _pdep_u64(packed, kLowNibbles);
  bins = AddPair<kFeature>(bins, sums, w);
  bins = AddPair<kFeature + 2>(bins, sums, w);
  bins = AddPair<kFeature + 4>(bins, sums, w);
  AddPair<kFeature + 6>(bins, sums, w);
}

// Per row the loop compiles to (checked with objdump -d on the object file): four
// 8-byte loads of the row, one load of the weight, eight pdep (four after a shr
// $32), and per pair of bins two movzbl, one shr $16 and two vaddsd-from-memory,
// each followed by the vmovsd that stores its sum; then the loop's two adds, cmp
// and jne. That is 69 loads and 64 stores for the row's 64 increments, and no
// access to the stack.
// BM_Tile/fast_bmi2 in bench/search_bench.cpp shows when that changes. Compiled for
// BMI2 and AVX alone, so that the build runs on any x86-64 and the kernel list
// chooses this kernel at run time; AVX keeps the compiler's own code around the
// statements above in the same VEX encodings.
[[gnu::target("bmi2,avx")]] void AddSamplesBmi2(const std::uint8_t* tile, const double* weights,
                                                int begin, int end, double* sums) {
  for (int i = begin; i < end; ++i) {
    const std::uint64_t bins0 = RowWord(tile, i, 0);
    const std::uint64_t bins1 = RowWord(tile, i, 1);
    const std::uint64_t bins2 = RowWord(tile, i, 2);
    const std::uint64_t bins3 = RowWord(tile, i, 3);
    const double w = weights[i];
    AddGroup<0>(bins0, sums, w);
    AddGroup<8>(bins0 >> 32, sums, w);
    AddGroup<16>(bins1, sums, w);
    AddGroup<24>(bins1 >> 32, sums, w);
    AddGroup<32>(bins2, sums, w);
    AddGroup<40>(bins2 >> 32, sums, w);
    AddGroup<48>(bins3, sums, w);
    AddGroup<56>(bins3 >> 32, sums, w);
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

void AccumulateTileReference(const std::uint8_t* tile, std::span<const double> weights,
                             int positiveCount, TileSums& sums) {
  ClearSums(sums);
  const int sampleCount = static_cast<int>(weights.size());
  AddSamplesReference(tile, weights.data(), 0, positiveCount, sums.pos.data());
  AddSamplesReference(tile, weights.data(), positiveCount, sampleCount, sums.neg.data());
}

#if defined(__x86_64__)
[[gnu::target("bmi2,avx")]] void AccumulateTileBmi2(const std::uint8_t* tile,
                                                    std::span<const double> weights,
                                                    int positiveCount, TileSums& sums) {
  ClearSums(sums);
  const int sampleCount = static_cast<int>(weights.size());
  AddSamplesBmi2(tile, weights.data(), 0, positiveCount, sums.pos.data());
  AddSamplesBmi2(tile, weights.data(), positiveCount, sampleCount, sums.neg.data());
}
#endif

std::span<const TileKernel> TileKernels() {
  static const TileKernel kernels[] = {
    {"reference", AccumulateTileReference, true},
#if defined(__x86_64__)
    {"fast_bmi2", AccumulateTileBmi2,
     __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("avx") != 0},
#endif
  };
  return kernels;
}

// Cloned for the widest vectors the CPU has, since the build targets any x86-64;
// the lanes are features, each through the scalar sequence, so every clone gives
// the same bits. Flattened, so that NormalisedClass is compiled into each clone.
[[gnu::flatten, gnu::target_clones("avx512f", "avx2", "default")]] void TileCriteria(
    const TileSums& sums, std::array<double, BinStore::kTileFeatures>& criteria,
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

}  // namespace trainer
