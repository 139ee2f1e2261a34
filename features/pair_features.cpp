#include "features/pair_features.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "features/block_layout.h"

namespace trainer {

namespace {

// The bins of a first block that take part in its sums: those not 0.0, as a
// bit set, visited lowest bit first.
std::uint32_t UsedBinMask(const BlockHistogram& histogram) {
  std::uint32_t mask = 0;
  for (int k = 0; k < kLabelBins; ++k) {
    if (histogram[k] != 0.0) mask |= std::uint32_t{1} << k;
  }
  return mask;
}

// One row of pairs: (a, a + 1) ... (a, 491) into row[0 .. 491 - a).
void PairRowReference(const HistogramSet& set, int a, double* row) {
  const BlockHistogram& first = set.blocks[a];
  const std::uint32_t usedBins = UsedBinMask(first);
  for (int b = a + 1; b < kBlockCount; ++b) {
    const BlockHistogram& second = set.blocks[b];
    double acc = 0.0;
    for (std::uint32_t bins = usedBins; bins != 0; bins &= bins - 1) {
      const int k = std::countr_zero(bins);
      acc = acc + std::sqrt(second[k] * first[k]);
    }
    *row++ = acc;
  }
}

// Every row of pairs in pair order; rows are independent, so a row's values do
// not depend on which other rows are computed.
using PairRow = void(const HistogramSet& set, int a, double* row);

void AllPairRows(PairRow* pairRow, const HistogramSet& set, std::span<double> features) {
  for (int a = 0; a + 1 < kBlockCount; ++a) {
    pairRow(set, a, features.data() + PairFeatureIndex(a, a + 1));
  }
}

}  // namespace

void PairFeaturesReference(const HistogramSet& set, std::span<double> features) {
  AllPairRows(PairRowReference, set, features);
}

#if defined(__x86_64__)
// The vector paths run over the second blocks in aligned chunks of 8 and, in a
// chunk, over the bins used both by the first block and by some block of the
// chunk, in ascending order. Whole chunks go straight to their pairs; a chunk
// that starts at or before a, or runs past block 491, goes through a small
// buffer so that only the pairs of a are written.

namespace {

// Writes the sums of chunk c, whose lanes are blocks 8c .. 8c + 7, to the pairs
// (a, b) among them, where out points at the pair (a, a + 1).
void StoreChunk(const double* sums, int c, int a, double* out) {
  const int firstBlock = std::max(c * kChunkLanes, a + 1);
  const int endBlock = std::min(c * kChunkLanes + kChunkLanes, kBlockCount);
  for (int b = firstBlock; b < endBlock; ++b) out[b - (a + 1)] = sums[b - c * kChunkLanes];
}

bool ChunkIsInterior(int c, int a) {
  return c * kChunkLanes > a && c * kChunkLanes + kChunkLanes <= kBlockCount;
}

// Each vector kernel is compiled for its own instruction set alone, so the rest
// of the build stays runnable on any x86-64 and the kernel lists choose at run time.
[[gnu::target("avx2")]] void PairRowAvx2(const HistogramSet& set, int a, double* out) {
  const BlockHistogram& first = set.blocks[a];
  const std::uint32_t usedBins = UsedBinMask(first);
  __m256d shares[kLabelBins];
  for (int k = 0; k < kLabelBins; ++k) shares[k] = _mm256_set1_pd(first[k]);
  for (int c = (a + 1) / kChunkLanes; c < kChunkCount; ++c) {
    const double* lanes = set.binMajor.data() + c * kChunkLanes;
    __m256d low = _mm256_setzero_pd();
    __m256d high = _mm256_setzero_pd();
    for (std::uint32_t bins = usedBins & set.busyBins[c]; bins != 0; bins &= bins - 1) {
      const int k = std::countr_zero(bins);
      const double* row = lanes + k * kBinMajorStride;
      low = _mm256_add_pd(low, _mm256_sqrt_pd(_mm256_mul_pd(_mm256_load_pd(row), shares[k])));
      high = _mm256_add_pd(high, _mm256_sqrt_pd(_mm256_mul_pd(_mm256_load_pd(row + 4), shares[k])));
    }
    if (ChunkIsInterior(c, a)) {
      double* target = out + (c * kChunkLanes - (a + 1));
      _mm256_storeu_pd(target, low);
      _mm256_storeu_pd(target + 4, high);
    } else {
      alignas(64) double sums[kChunkLanes];
      _mm256_store_pd(sums, low);
      _mm256_store_pd(sums + 4, high);
      StoreChunk(sums, c, a, out);
    }
  }
}

}  // namespace

[[gnu::target("avx2")]] void PairFeaturesAvx2(const HistogramSet& set, std::span<double> features) {
  AllPairRows(PairRowAvx2, set, features);
}

namespace {

// GCC 12's _mm512_sqrt_pd warns that its own undefined pass-through operand may
// be uninitialised; with every lane selected the zero-masked form is the same
// square root.
[[gnu::target("avx512f")]] __m512d SquareRoot(__m512d x) {
  return _mm512_maskz_sqrt_pd(0xFF, x);
}

[[gnu::target("avx512f")]] void PairRowAvx512(const HistogramSet& set, int a, double* out) {
  static_assert(kChunkLanes == 8);
  const BlockHistogram& first = set.blocks[a];
  const std::uint32_t usedBins = UsedBinMask(first);
  __m512d shares[kLabelBins];
  for (int k = 0; k < kLabelBins; ++k) shares[k] = _mm512_set1_pd(first[k]);
  for (int c = (a + 1) / kChunkLanes; c < kChunkCount; ++c) {
    const double* lanes = set.binMajor.data() + c * kChunkLanes;
    __m512d acc = _mm512_setzero_pd();
    for (std::uint32_t bins = usedBins & set.busyBins[c]; bins != 0; bins &= bins - 1) {
      const int k = std::countr_zero(bins);
      const __m512d product = _mm512_mul_pd(_mm512_load_pd(lanes + k * kBinMajorStride), shares[k]);
      acc = _mm512_add_pd(acc, SquareRoot(product));
    }
    if (ChunkIsInterior(c, a)) {
      _mm512_storeu_pd(out + (c * kChunkLanes - (a + 1)), acc);
    } else {
      alignas(64) double sums[kChunkLanes];
      _mm512_store_pd(sums, acc);
      StoreChunk(sums, c, a, out);
    }
  }
}

}  // namespace

[[gnu::target("avx512f")]] void PairFeaturesAvx512(const HistogramSet& set,
                                                   std::span<double> features) {
  AllPairRows(PairRowAvx512, set, features);
}

namespace {

bool HasAvx2() {
  return __builtin_cpu_supports("avx2") != 0;
}

bool HasAvx512() {
  return __builtin_cpu_supports("avx512f") != 0;
}

}  // namespace
#endif

std::span<const PairFeatureKernel> PairFeatureKernels() {
  static const PairFeatureKernel kernels[] = {
    {"reference", PairFeaturesReference, true},
#if defined(__x86_64__)
    {"fast_avx2", PairFeaturesAvx2, HasAvx2()},
    {"fast_avx512", PairFeaturesAvx512, HasAvx512()},
#endif
  };
  return kernels;
}

// The row of each kernel of PairFeatureKernels(), in the same order under the
// same checks, so that a range runs the row of the kernel PairFeatures runs.
using PairRowKernel = Kernel<PairRow>;

namespace {

std::span<const PairRowKernel> PairRowKernels() {
  static const PairRowKernel kernels[] = {
    {"reference", PairRowReference, true},
#if defined(__x86_64__)
    {"fast_avx2", PairRowAvx2, HasAvx2()},
    {"fast_avx512", PairRowAvx512, HasAvx512()},
#endif
  };
  return kernels;
}

}  // namespace

void PairFeatures(const HistogramSet& set, std::span<double> features) {
  static const PairFeatureKernel& fastest = FastestKernel(PairFeatureKernels());
  fastest.run(set, features);
}

void PairFeatureRange(const HistogramSet& set, int firstFeature, std::span<double> features) {
  static const PairRowKernel& fastest = FastestKernel(PairRowKernels());
  const int endFeature = firstFeature + static_cast<int>(features.size());
  double rowBuffer[kBlockCount];
  for (int a = 0; a + 1 < kBlockCount; ++a) {
    const int rowStart = PairFeatureIndex(a, a + 1);
    const int rowEnd = rowStart + (kBlockCount - 1 - a);
    if (rowEnd <= firstFeature || rowStart >= endFeature) continue;
    if (rowStart >= firstFeature && rowEnd <= endFeature) {
      fastest.run(set, a, features.data() + (rowStart - firstFeature));
      continue;
    }
    // A row cut by an end of the range is computed whole and only its part
    // inside the range is kept.
    fastest.run(set, a, rowBuffer);
    const int from = std::max(rowStart, firstFeature);
    const int to = std::min(rowEnd, endFeature);
    std::copy(rowBuffer + (from - rowStart), rowBuffer + (to - rowStart),
              features.data() + (from - firstFeature));
  }
}

}  // namespace trainer
