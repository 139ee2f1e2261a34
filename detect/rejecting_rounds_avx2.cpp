// The AVX2 kernel of the rejecting scorer's rounds (detect/rejecting_rounds.h).
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>

#include "bins/feature_bin.h"
#include "detect/rejecting_rounds.h"
#include "features/cell_grid.h"

namespace trainer {

#if defined(__x86_64__)
namespace {

static_assert(kCountStride == 32 && kLabelBins <= kCountStride);

// The 16-bin halves of a block's 32 counts (bins 25 .. 31 are always 0).
[[gnu::target("avx2"), gnu::always_inline]] inline void BlockCountsAvx2(const std::uint16_t* corner,
                                                                        const BlockCorners& block,
                                                                        __m256i (&counts)[2]) {
  const std::uint16_t* c00 = corner + block.c00;
  const std::uint16_t* c10 = c00 + block.right;
  const std::uint16_t* c01 = c00 + block.down;
  const std::uint16_t* c11 = c01 + block.right;
  for (int h = 0; h < 2; ++h) {
    const __m256i v00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c00 + 16 * h));
    const __m256i v10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c10 + 16 * h));
    const __m256i v01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c01 + 16 * h));
    const __m256i v11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c11 + 16 * h));
    counts[h] = _mm256_add_epi16(_mm256_sub_epi16(v11, v01), _mm256_sub_epi16(v00, v10));
  }
}

// The feature of one window and one round exactly as the reference forms it:
// the terms of the bins where both blocks count something, in ascending order.
[[gnu::target("avx2")]] double ExactFeatureAvx2(const std::uint16_t* corner,
                                                const RoundCorners& round) {
  __m256i ca[2];
  __m256i cb[2];
  BlockCountsAvx2(corner, round.a, ca);
  BlockCountsAvx2(corner, round.b, cb);
  alignas(32) std::uint16_t a[kCountStride];
  alignas(32) std::uint16_t b[kCountStride];
  __m256i zero[2];
  for (int h = 0; h < 2; ++h) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(a + 16 * h), ca[h]);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b + 16 * h), cb[h]);
    zero[h] = _mm256_or_si256(_mm256_cmpeq_epi16(ca[h], _mm256_setzero_si256()),
                              _mm256_cmpeq_epi16(cb[h], _mm256_setzero_si256()));
  }
  // One byte per bin: the packing interleaves the halves' 128-bit lanes, the
  // permutation puts them back in order.
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(zero[0], zero[1]), 0xd8);
  return FeatureOfCounts(a, b, ~static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes)), round);
}

// A block's 32 counts in two halves of 16: with kOneCell, the cell's own
// counts widened from bytes (two loads instead of eight); else from the prefix
// table's corners.
template <bool kOneCell>
[[gnu::target("avx2"), gnu::always_inline]] inline void CountsAvx2(const RejectionRow& row,
                                                                   std::size_t corner,
                                                                   const BlockCorners& block,
                                                                   __m256i (&counts)[2]) {
  if constexpr (kOneCell) {
    const std::uint8_t* cell = row.cells + corner + block.c00;
    for (int h = 0; h < 2; ++h) {
      counts[h] =
          _mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(cell + 16 * h)));
    }
  } else {
    BlockCountsAvx2(row.counts + corner, block, counts);
  }
}

// The terms of one window's feature in float, each lane the sum of four bins'
// square roots of cA cB (as RootsAvx512, in eight lanes), with kOneA or kOneB
// where that block is one cell.
template <bool kOneA, bool kOneB>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 RootsAvx2(const RejectionRow& row,
                                                                    std::size_t corner,
                                                                    const RoundCorners& round) {
  __m256i ca[2];
  __m256i cb[2];
  CountsAvx2<kOneA>(row, corner, round.a, ca);
  CountsAvx2<kOneB>(row, corner, round.b, cb);
  __m256 half[2];
  for (int h = 0; h < 2; ++h) {
    // The products' low and high 16 bits interleaved, as RootsAvx512 forms them.
    const __m256i low = _mm256_mullo_epi16(ca[h], cb[h]);
    const __m256i high = _mm256_mulhi_epu16(ca[h], cb[h]);
    half[h] = _mm256_add_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(low, high))),
                            _mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(low, high))));
  }
  return _mm256_add_ps(half[0], half[1]);
}

// Sixteen times the features of the windows at corners[0 .. 8) in one round,
// in float, as ScaledFeatures16 forms sixteen: three levels of pairwise
// additions leave window j's sum in lane 4 (j % 2) + j / 2.
template <bool kOneA, bool kOneB>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 ScaledFeatures8(
    const RejectionRow& row, const RoundCorners& round, const std::size_t* corners,
    __m256 toScaled) {
  __m256 halves[2];
  for (int q = 0; q < 2; ++q) {
    const std::size_t* four = corners + 4 * q;
    __m256 r[4];
    for (int k = 0; k < 4; ++k) r[k] = RootsAvx2<kOneA, kOneB>(row, four[k], round);
    // Four lanes of each window (windows 0, 1 and 2, 3 in the two halves of
    // pairs[0] and pairs[1]), then two (each 128-bit half: two lanes of each
    // of two windows, 4 q + 0, 2 below and 4 q + 1, 3 above).
    __m256 pairs[2];
    for (int p = 0; p < 2; ++p) {
      pairs[p] = _mm256_add_ps(_mm256_permute2f128_ps(r[2 * p], r[2 * p + 1], 0x20),
                               _mm256_permute2f128_ps(r[2 * p], r[2 * p + 1], 0x31));
    }
    halves[q] = _mm256_add_ps(_mm256_shuffle_ps(pairs[0], pairs[1], 0x44),
                              _mm256_shuffle_ps(pairs[0], pairs[1], 0xee));
  }
  // One lane each: windows 0, 2, 4, 6 below and 1, 3, 5, 7 above.
  const __m256 sums = _mm256_add_ps(_mm256_shuffle_ps(halves[0], halves[1], 0x88),
                                    _mm256_shuffle_ps(halves[0], halves[1], 0xdd));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  return _mm256_mul_ps(_mm256_permutevar8x32_ps(sums, order), toScaled);
}

// The bins of eight scaled values into bins[0 .. 8), and the lanes whose bin
// is not certain, as BinsAvx512.
[[gnu::target("avx2"), gnu::always_inline]] inline unsigned BinsAvx2(__m256 v, unsigned lanes,
                                                                     std::int32_t* bins) {
  const __m256i whole = _mm256_cvttps_epi32(v);
  const __m256 fraction = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
  const __m256i top = _mm256_set1_epi32(kFeatureBins - 1);
  const __m256i inner = _mm256_andnot_si256(_mm256_cmpgt_epi32(whole, top),
                                            _mm256_cmpgt_epi32(whole, _mm256_setzero_si256()));
  const __m256 nearBelow =
      _mm256_and_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(kRoundBinMargin), _CMP_LT_OQ),
                    _mm256_castsi256_ps(inner));
  const __m256 nearAbove =
      _mm256_and_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(1.0f - kRoundBinMargin), _CMP_GT_OQ),
                    _mm256_castsi256_ps(_mm256_cmpgt_epi32(top, whole)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins), _mm256_min_epi32(whole, top));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_or_ps(nearBelow, nearAbove))) & lanes;
}

// For each mask of four lanes, the 32-bit lanes of a permutation that moves
// its set lanes to the front in order: of four 64-bit elements (kElements64)
// or of four 32-bit ones (kElements32). The lanes after them take element 0
// whole, so that they hold a corner of the row too.
enum FrontOf { kElements64, kElements32 };
template <FrontOf kWidth>
constexpr std::array<std::array<std::int32_t, 8>, 16> kFrontOfFour = [] {
  std::array<std::array<std::int32_t, 8>, 16> table{};
  for (int mask = 0; mask < 16; ++mask) {
    if (kWidth == kElements64) {
      for (int p = 0; p < 4; ++p) table[mask][2 * p + 1] = 1;
    }
    int next = 0;
    for (int lane = 0; lane < 4; ++lane) {
      if ((mask >> lane & 1) == 0) continue;
      if (kWidth == kElements64) {
        table[mask][2 * next] = 2 * lane;
        table[mask][2 * next + 1] = 2 * lane + 1;
      } else {
        table[mask][next] = lane;
      }
      ++next;
    }
  }
  return table;
}();

// The bins of round t of the survivors [0 .. living), as the AVX-512 kernel
// forms them at the AVX2 width.
template <bool kOneA, bool kOneB>
[[gnu::target("avx2,bmi")]] void BinsOfRound(const RejectionRow& row, const RoundCorners& round,
                                             RoundScratch& scratch, std::size_t living) {
  const __m256 toScaled =
      _mm256_set1_ps(static_cast<float>(16.0 / (SideOf(round.a) * SideOf(round.b))));
  const std::size_t* const corners = scratch.corners.data();
  std::int32_t* const bins = scratch.bins.data();
  for (std::size_t i = 0; i < living; i += 8) {
    const __m256 scaled = ScaledFeatures8<kOneA, kOneB>(row, round, corners + i, toScaled);
    unsigned uncertain =
        BinsAvx2(scaled, FirstLanes(std::min<std::size_t>(8, living - i)), bins + i);
    for (; uncertain != 0; uncertain &= uncertain - 1) {
      const std::size_t k = i + std::countr_zero(uncertain);
      bins[k] = FeatureBin(ExactFeatureAvx2(row.counts + corners[k], round));
    }
  }
}

// Round t over the survivors, as RoundAvx512 at the AVX2 width: eight windows'
// values, then four windows' scores, at a time.
[[gnu::target("avx2,bmi,popcnt")]] std::size_t RoundAvx2(const RejectionRounds& rounds,
                                                         const RejectionRow& row, std::size_t t,
                                                         RoundScratch& scratch,
                                                         std::size_t living) {
  const RoundCorners& round = row.rounds[t];
  if (round.a.right == kCountStride && round.b.right == kCountStride) {
    BinsOfRound<true, true>(row, round, scratch, living);
  } else if (round.a.right == kCountStride) {
    BinsOfRound<true, false>(row, round, scratch, living);
  } else {
    BinsOfRound<false, false>(row, round, scratch, living);
  }
  std::uint32_t* const ids = scratch.ids.data();
  std::size_t* const corners = scratch.corners.data();
  double* const partial = scratch.partial.data();
  const std::int32_t* const bins = scratch.bins.data();
  // The scores four at a time; the survivors' ids, corners and scores moved to
  // the front and the rejected ones' appended to their list, each stored whole
  // (kept <= i, so the writes reach no survivor not yet read).
  const double* confidence = rounds.plan.confidences[t].data();
  const __m256d theta = _mm256_set1_pd(rounds.thresholds[t]);
  const __m128i roundNumber = _mm_set1_epi32(static_cast<int>(t + 1));
  // Held in locals: the stores through these pointers could alias the scratch.
  std::uint32_t* const rejectedIds = scratch.rejectedIds.data();
  double* const rejectedScores = scratch.rejectedScores.data();
  std::int32_t* const rejectedRounds = scratch.rejectedRounds.data();
  std::size_t rejectedCount = scratch.rejected;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < living; i += 4) {
    const unsigned lanes = FirstLanes(std::min<std::size_t>(4, living - i));
    const __m256d s = _mm256_add_pd(
        _mm256_loadu_pd(partial + i),
        _mm256_mask_i32gather_pd(_mm256_setzero_pd(), confidence,
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(bins + i)),
                                 _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8));
    // Rejected where s < theta, as the reference compares.
    const unsigned rejected =
        static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(s, theta, _CMP_LT_OQ))) & lanes;
    const unsigned survivors = lanes & ~rejected;
    const __m256i laneIds =
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + i)));
    const __m256i laneCorners = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(corners + i));
    const __m256i front64 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements64>[survivors].data()));
    const __m256i front32 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements32>[survivors].data()));
    _mm256_storeu_pd(partial + kept, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(
                                         _mm256_castpd_si256(s), front64)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(corners + kept),
                        _mm256_permutevar8x32_epi32(laneCorners, front64));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ids + kept),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(laneIds, front32)));
    kept += static_cast<std::size_t>(std::popcount(survivors));
    const __m256i rejected64 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements64>[rejected].data()));
    const __m256i rejected32 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements32>[rejected].data()));
    _mm256_storeu_pd(
        rejectedScores + rejectedCount,
        _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(s), rejected64)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rejectedIds + rejectedCount),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(laneIds, rejected32)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rejectedRounds + rejectedCount), roundNumber);
    rejectedCount += static_cast<std::size_t>(std::popcount(rejected));
  }
  scratch.rejected = rejectedCount;
  return kept;
}

}  // namespace

void ScoreRowAvx2(const RejectionRounds& rounds, const RejectionRow& row) {
  ScoreRowByRounds(rounds, row, RoundAvx2);
}
#endif

}  // namespace trainer
