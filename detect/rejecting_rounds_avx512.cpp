// The AVX-512 kernel of the rejecting scorer's rounds (detect/rejecting_rounds.h).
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

// The 32 counts of a block in one vector (bins 25 .. 31 are always 0).
[[gnu::target("avx512f,avx512bw")]] __m512i BlockCountsAvx512(const std::uint16_t* corner,
                                                              const BlockCorners& block) {
  const std::uint16_t* c00 = corner + block.c00;
  const std::uint16_t* c01 = c00 + block.down;
  const __m512i v00 = _mm512_loadu_si512(c00);
  const __m512i v10 = _mm512_loadu_si512(c00 + block.right);
  const __m512i v01 = _mm512_loadu_si512(c01);
  const __m512i v11 = _mm512_loadu_si512(c01 + block.right);
  return _mm512_add_epi16(_mm512_sub_epi16(v11, v01), _mm512_sub_epi16(v00, v10));
}

// A block's 32 counts: with kOneCell, the cell's own counts widened from bytes
// (one load instead of four corners); else from the prefix table's corners.
template <bool kOneCell>
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512i CountsAvx512(
    const RejectionRow& row, std::size_t corner, const BlockCorners& block) {
  if constexpr (kOneCell) {
    return _mm512_cvtepu8_epi16(
        _mm256_load_si256(reinterpret_cast<const __m256i*>(row.cells + corner + block.c00)));
  } else {
    return BlockCountsAvx512(row.counts + corner, block);
  }
}

// The feature of one window and one round exactly as the reference forms it:
// the terms of the bins where both blocks count something, in ascending order.
[[gnu::target("avx512f,avx512bw")]] double ExactFeatureAvx512(const std::uint16_t* corner,
                                                              const RoundCorners& round) {
  const __m512i ca = BlockCountsAvx512(corner, round.a);
  const __m512i cb = BlockCountsAvx512(corner, round.b);
  alignas(64) std::uint16_t a[kCountStride];
  alignas(64) std::uint16_t b[kCountStride];
  _mm512_store_si512(a, ca);
  _mm512_store_si512(b, cb);
  return FeatureOfCounts(a, b, _mm512_test_epi16_mask(ca, ca) & _mm512_test_epi16_mask(cb, cb),
                         round);
}

// How a round's pair is formed: which blocks' counts come from the cells' own
// table, and whether every product fits 16 bits (a one-cell block counts at
// most 64 in a bin, a block of three cells a side 576, and 64 * 576 < 2^16).
struct PairForm {
  bool oneA;
  bool oneB;
  bool narrow;
};

PairForm FormOf(const RoundCorners& round) {
  const bool oneA = round.a.right == kCountStride;
  return {oneA, round.b.right == kCountStride, oneA && round.b.right <= 3 * kCountStride};
}

// The terms of one window's feature in float: the square roots of cA cB, two
// bins' in each lane (bins whose counts are not both nonzero adding 0).
template <PairForm kForm>
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512 RootsAvx512(
    const RejectionRow& row, std::size_t corner, const RoundCorners& round) {
  const __m512i ca = CountsAvx512<kForm.oneA>(row, corner, round.a);
  const __m512i cb = CountsAvx512<kForm.oneB>(row, corner, round.b);
  // Counts are at most 4096, so a product is below 2^24: its low and high 16
  // bits, interleaved, are the products of bins 8j .. 8j + 3 and 8j + 4 ..
  // 8j + 7 (j the 128-bit lane) as 32-bit integers, exact in float. Which bins
  // share a lane changes no bound: the sum's roundings are counted, not its
  // order. (GCC 12's unmasked forms pass an undefined operand that it warns
  // about; with every lane selected the masked forms are the same.)
  constexpr __mmask16 kAll = 0xffff;
  const __m512i low = _mm512_mullo_epi16(ca, cb);
  const __m512i high = kForm.narrow ? _mm512_setzero_si512() : _mm512_mulhi_epu16(ca, cb);
  const __m512 p0 = _mm512_maskz_cvtepi32_ps(kAll, _mm512_unpacklo_epi16(low, high));
  const __m512 p1 = _mm512_maskz_cvtepi32_ps(kAll, _mm512_unpackhi_epi16(low, high));
  return _mm512_add_ps(_mm512_maskz_sqrt_ps(kAll, p0), _mm512_maskz_sqrt_ps(kAll, p1));
}

// Pairs of 16-lane sums halved: a's lanes become 8 sums in lanes 0 .. 7, b's
// in 8 .. 15 (imm picks the 128-bit quarters that are added).
template <int kLow, int kHigh>
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512 AddQuarters(__m512 a, __m512 b) {
  return _mm512_add_ps(_mm512_maskz_shuffle_f32x4(0xffff, a, b, kLow),
                       _mm512_maskz_shuffle_f32x4(0xffff, a, b, kHigh));
}
template <int kLow, int kHigh>
[[gnu::target("avx512f"), gnu::always_inline]] inline __m512 AddPairs(__m512 a, __m512 b) {
  return _mm512_add_ps(_mm512_maskz_shuffle_ps(0xffff, a, b, kLow),
                       _mm512_maskz_shuffle_ps(0xffff, a, b, kHigh));
}

// Sixteen times the features of the windows at corners[0 .. 16) in one round,
// in float: each window's sum of roots, by sixteen, over sA sB. The 16
// windows' vectors are summed together, four levels of pairwise additions that
// leave window j's sum in lane 4 (j % 4) + j / 4, put back in order at the end.
template <PairForm kForm>
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512 ScaledFeatures16(
    const RejectionRow& row, const RoundCorners& round, const std::size_t* corners,
    __m512 toScaled) {
  __m512 fours[4];
  for (int q = 0; q < 4; ++q) {
    const std::size_t* four = corners + 4 * q;
    const __m512 r0 = RootsAvx512<kForm>(row, four[0], round);
    const __m512 r1 = RootsAvx512<kForm>(row, four[1], round);
    const __m512 r2 = RootsAvx512<kForm>(row, four[2], round);
    const __m512 r3 = RootsAvx512<kForm>(row, four[3], round);
    // Eight lanes of each window, then four: quarter k of fours[q] is window 4 q + k.
    fours[q] =
        AddQuarters<0x88, 0xdd>(AddQuarters<0x44, 0xee>(r0, r1), AddQuarters<0x44, 0xee>(r2, r3));
  }
  // Within each quarter k: two lanes of windows k, 4 + k, then 8 + k, 12 + k;
  // then one lane each, in the order k, 4 + k, 8 + k, 12 + k.
  const __m512 sums = AddPairs<0x88, 0xdd>(AddPairs<0x88, 0xdd>(fours[0], fours[1]),
                                           AddPairs<0x88, 0xdd>(fours[2], fours[3]));
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm512_mul_ps(_mm512_maskz_permutexvar_ps(0xffff, order, sums), toScaled);
}

// The bins of 16 scaled values from ScaledFeatures16 (lanes of `lanes`)
// into bins[0 .. 16), and the lanes whose bin is not certain: those whose
// distance from an edge 1 .. 15 is below the margin (0 and 16 are no edges, as
// no value is below 0 and every value from 15 on has the top bin).
[[gnu::target("avx512f,avx512vl"), gnu::always_inline]] inline __mmask16 BinsAvx512(
    __m512 v, __mmask16 lanes, std::int32_t* bins) {
  const __m512i whole = _mm512_maskz_cvttps_epi32(lanes, v);
  const __m512 fraction = _mm512_sub_ps(v, _mm512_maskz_cvtepi32_ps(lanes, whole));
  const __m512i top = _mm512_set1_epi32(kFeatureBins - 1);
  const __mmask16 nearBelow =
      _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(kRoundBinMargin), _CMP_LT_OQ) &
      _mm512_cmpgt_epi32_mask(whole, _mm512_setzero_si512()) & _mm512_cmple_epi32_mask(whole, top);
  const __mmask16 nearAbove =
      _mm512_cmp_ps_mask(fraction, _mm512_set1_ps(1.0f - kRoundBinMargin), _CMP_GT_OQ) &
      _mm512_cmplt_epi32_mask(whole, top);
  _mm512_storeu_si512(bins, _mm512_maskz_min_epi32(0xffff, whole, top));
  return (nearBelow | nearAbove) & lanes;
}

// The bins of round t of the survivors [0 .. living) into scratch.bins,
// sixteen at a time, windows independent of each other, so that many are in
// flight together; the few uncertain ones formed exactly. The corners past the
// last survivor are those of other windows of the row, whose lanes are left
// out.
template <PairForm kForm>
[[gnu::target("avx512f,avx512bw,avx512vl,bmi")]] void BinsOfRound(const RejectionRow& row,
                                                                  const RoundCorners& round,
                                                                  RoundScratch& scratch,
                                                                  std::size_t living) {
  const __m512 toScaled =
      _mm512_set1_ps(static_cast<float>(16.0 / (SideOf(round.a) * SideOf(round.b))));
  const std::size_t* const corners = scratch.corners.data();
  std::int32_t* const bins = scratch.bins.data();
  for (std::size_t i = 0; i < living; i += 16) {
    const __m512 scaled = ScaledFeatures16<kForm>(row, round, corners + i, toScaled);
    auto uncertain = static_cast<std::uint32_t>(
        BinsAvx512(scaled, FirstLanes(std::min<std::size_t>(16, living - i)), bins + i));
    for (; uncertain != 0; uncertain &= uncertain - 1) {
      const std::size_t k = i + std::countr_zero(uncertain);
      bins[k] = FeatureBin(ExactFeatureAvx512(row.counts + corners[k], round));
    }
  }
}

// The scores of round t, eight survivors at a time: each bin's confidence from
// the round's 16 held in two registers; the survivors compressed to the front
// and the rejected appended to their list, each as whole vectors (kept <= i,
// so the writes reach no survivor not yet read). The pointers and counts are
// held here rather than read through the scratch, which the stores could
// alias.
struct ScoresOfRound {
  std::uint32_t* ids;
  std::size_t* corners;
  double* partial;
  const std::int32_t* bins;
  std::uint32_t* rejectedIds;
  double* rejectedScores;
  std::int32_t* rejectedRounds;
  __m512d lowConfidences;
  __m512d highConfidences;
  __m512d theta;
  __m256i roundNumber;
  std::size_t kept = 0;
  std::size_t rejectedCount;

  [[gnu::target("avx512f,avx512vl")]] ScoresOfRound(const RejectionRounds& rounds, std::size_t t,
                                                    RoundScratch& scratch)
      : ids(scratch.ids.data()),
        corners(scratch.corners.data()),
        partial(scratch.partial.data()),
        bins(scratch.bins.data()),
        rejectedIds(scratch.rejectedIds.data()),
        rejectedScores(scratch.rejectedScores.data()),
        rejectedRounds(scratch.rejectedRounds.data()),
        lowConfidences(_mm512_loadu_pd(rounds.plan.confidences[t].data())),
        highConfidences(_mm512_loadu_pd(rounds.plan.confidences[t].data() + 8)),
        theta(_mm512_set1_pd(rounds.thresholds[t])),
        roundNumber(_mm256_set1_epi32(static_cast<int>(t + 1))),
        rejectedCount(scratch.rejected) {}

  // Survivors i .. i + 7 of which `lanes` are.
  [[gnu::target("avx512f,avx512bw,avx512vl,popcnt"), gnu::always_inline]] inline void Group(
      std::size_t i, __mmask8 lanes) {
    const __m256i windowIds = _mm256_maskz_loadu_epi32(lanes, ids + i);
    const __m512i windowCorners = _mm512_maskz_loadu_epi64(lanes, corners + i);
    const __m512i laneBins =
        _mm512_maskz_cvtepi32_epi64(0xff, _mm256_maskz_loadu_epi32(lanes, bins + i));
    const __m512d s =
        _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, partial + i),
                      _mm512_permutex2var_pd(lowConfidences, laneBins, highConfidences));
    // Rejected where s < theta, as the reference compares.
    const __mmask8 rejected = _mm512_mask_cmp_pd_mask(lanes, s, theta, _CMP_LT_OQ);
    const auto survivors = static_cast<__mmask8>(lanes & ~rejected);
    // Compressed in registers and stored whole: a compressing store to memory
    // is much slower on some CPUs.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ids + kept),
                        _mm256_maskz_compress_epi32(survivors, windowIds));
    _mm512_storeu_si512(corners + kept, _mm512_maskz_compress_epi64(survivors, windowCorners));
    _mm512_storeu_pd(partial + kept, _mm512_maskz_compress_pd(survivors, s));
    kept += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(survivors)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rejectedIds + rejectedCount),
                        _mm256_maskz_compress_epi32(rejected, windowIds));
    _mm512_storeu_pd(rejectedScores + rejectedCount, _mm512_maskz_compress_pd(rejected, s));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rejectedRounds + rejectedCount), roundNumber);
    rejectedCount += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(rejected)));
  }
};

// Round t over the survivors [0 .. living) with their partial scores; compacts
// them to the windows that live on and returns how many. A window's bin comes
// from the float form where that is certain, else from the exact feature.
[[gnu::target("avx512f,avx512bw,avx512vl,bmi,popcnt")]] std::size_t RoundAvx512(
    const RejectionRounds& rounds, const RejectionRow& row, std::size_t t, RoundScratch& scratch,
    std::size_t living) {
  // A pair's first block is never the larger, so a one-cell second block comes
  // with a one-cell first one (another pair would still be formed right, from
  // the prefix table alone).
  const RoundCorners& round = row.rounds[t];
  const PairForm form = FormOf(round);
  if (form.oneA && form.oneB) {
    BinsOfRound<PairForm{true, true, true}>(row, round, scratch, living);
  } else if (form.narrow) {
    BinsOfRound<PairForm{true, false, true}>(row, round, scratch, living);
  } else if (form.oneA) {
    BinsOfRound<PairForm{true, false, false}>(row, round, scratch, living);
  } else {
    BinsOfRound<PairForm{false, false, false}>(row, round, scratch, living);
  }
  ScoresOfRound scores(rounds, t, scratch);
  std::size_t i = 0;
  for (; i + 8 <= living; i += 8) scores.Group(i, 0xff);
  if (i < living) scores.Group(i, static_cast<__mmask8>(FirstLanes(living - i)));
  scratch.rejected = scores.rejectedCount;
  return scores.kept;
}

}  // namespace

void ScoreRowAvx512(const RejectionRounds& rounds, const RejectionRow& row) {
  ScoreRowByRounds(rounds, row, RoundAvx512);
}
#endif

}  // namespace trainer
