#include "detect/rejecting_scores.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "bins/feature_bin.h"
#include "detect/block_shares.h"
#include "detect/resample.h"
#include "features/cell_grid.h"
#include "features/label_bin.h"

namespace trainer {

namespace {

// The label bin of every 8-bit pixel value.
constexpr std::array<std::uint8_t, 256> kPixelBins = [] {
  std::array<std::uint8_t, 256> bins{};
  for (int v = 0; v < 256; ++v) bins[v] = kLabelBinTable[v - kLowestBinnedLabel];
  return bins;
}();

constexpr std::align_val_t kLineAlignment{64};

struct AlignedDelete {
  void operator()(std::uint16_t* p) const { ::operator delete[](p, kLineAlignment); }
};

// The prefix table of one cell phase of one image: element
// (cy * (cellColumns + 1) + cx) * kCountStride + k counts the pixels of bin k in
// the cells left of column cx and above row cy (the layout of phase_store.h),
// modulo 2^16. A block's count c11 - c01 - c10 + c00 taken modulo 2^16 is still
// exact, since a block of at most 64 x 64 pixels counts at most 4096 in a bin;
// and the corner of a cell is then 64 bytes, one cache line.
struct PhaseTable {
  GrayView image;
  std::size_t scale;  // index into the result
  int px;
  int py;
  int cellColumns;
  int cellRows;
  std::vector<int> columns;  // the grid columns and rows of the phase's windows
  std::vector<int> rows;
  // Left uninitialised: the threads that count the rows write every element
  // first, so the pages are first touched where they are used. Aligned to a
  // cache line, so that each corner is one line.
  std::unique_ptr<std::uint16_t[], AlignedDelete> counts;
  std::vector<RoundCorners> rounds;

  std::size_t RowLength() const { return std::size_t(cellColumns + 1) * kCountStride; }
};

// Adds the counts of the cell whose top-left pixel is (x, y) to cell[bin].
void AddCellCounts(GrayView image, int x, int y, std::uint16_t* cell) {
  for (int row = y; row < y + kCellSide; ++row) {
    const std::uint8_t* run = image.pixels + std::size_t(row) * image.width + x;
    // A run of eight pixels of one label, the common case in label images, is
    // one addition instead of eight dependent ones.
    std::uint64_t eight;
    std::memcpy(&eight, run, sizeof eight);
    if (eight == run[0] * 0x0101010101010101ULL) {
      cell[kPixelBins[run[0]]] += kCellSide;
    } else {
      for (int i = 0; i < kCellSide; ++i) ++cell[kPixelBins[run[i]]];
    }
  }
}

void CountCellsReference(GrayView image, int x, int y, int cells, std::uint16_t* row) {
  std::fill(row, row + std::size_t(cells + 1) * kCountStride, 0);
  for (int cx = 0; cx < cells; ++cx) {
    AddCellCounts(image, x + cx * kCellSide, y, row + (cx + 1) * kCountStride);
  }
}

#if defined(__x86_64__)
// The 8 x 8 transpose of 16-bit elements: row i of the result is column i.
[[gnu::target("avx2")]] void Transpose8x8(__m128i (&r)[8]) {
  __m128i t[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm_unpacklo_epi16(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm_unpackhi_epi16(r[2 * i], r[2 * i + 1]);
  }
  __m128i u[8];
  for (int h = 0; h < 2; ++h) {
    for (int i = 0; i < 2; ++i) {
      u[4 * h + 2 * i] = _mm_unpacklo_epi32(t[4 * h + i], t[4 * h + i + 2]);
      u[4 * h + 2 * i + 1] = _mm_unpackhi_epi32(t[4 * h + i], t[4 * h + i + 2]);
    }
  }
  // u[0]: columns 0, 1 of rows 0 .. 3; u[1]: columns 2, 3; u[2]: 4, 5; u[3]: 6, 7;
  // u[4 ..] the same of rows 4 .. 7.
  for (int i = 0; i < 4; ++i) {
    r[2 * i] = _mm_unpacklo_epi64(u[i], u[4 + i]);
    r[2 * i + 1] = _mm_unpackhi_epi64(u[i], u[4 + i]);
  }
}

// Eight cells at a time: the 8 x 64 pixels' bins by a 256-entry table lookup,
// then for each bin the pixels equal to it counted per column over the eight
// rows and summed per cell, and the 25 x 8 counts turned into each cell's run
// of bins; the cells past the last whole eight as the reference counts them.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx2")]] void CountCellsAvx512(
    GrayView image, int x, int y, int cells, std::uint16_t* row) {
  static_assert(kCellSide == 8 && kCountStride == 32 && kLabelBins <= 32);
  std::fill(row, row + kCountStride, 0);
  const __m512i table0 = _mm512_loadu_si512(kPixelBins.data());
  const __m512i table1 = _mm512_loadu_si512(kPixelBins.data() + 64);
  const __m512i table2 = _mm512_loadu_si512(kPixelBins.data() + 128);
  const __m512i table3 = _mm512_loadu_si512(kPixelBins.data() + 192);
  const __m512i one = _mm512_set1_epi8(1);
  int cx = 0;
  for (; cx + 8 <= cells; cx += 8) {
    __m512i bins[kCellSide];
    for (int r = 0; r < kCellSide; ++r) {
      const __m512i v =
          _mm512_loadu_si512(image.pixels + std::size_t(y + r) * image.width + x + cx * kCellSide);
      const __m512i low = _mm512_permutex2var_epi8(table0, v, table1);
      const __m512i high = _mm512_permutex2var_epi8(table2, v, table3);
      bins[r] = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    }
    // counts[k][c]: bin k of cell c; bins from 25 on count nothing.
    __m128i counts[4][8];
    for (int k = 0; k < 32; ++k) {
      __m512i columns = _mm512_setzero_si512();
      if (k < kLabelBins) {
        const __m512i bin = _mm512_set1_epi8(static_cast<char>(k));
        for (int r = 0; r < kCellSide; ++r) {
          columns =
              _mm512_mask_add_epi8(columns, _mm512_cmpeq_epi8_mask(bins[r], bin), columns, one);
        }
      }
      // At most 64 in a cell: the eight sums fit 16 bits each.
      const __m512i perCell = _mm512_sad_epu8(columns, _mm512_setzero_si512());
      counts[k / 8][k % 8] = _mm512_maskz_cvtepi64_epi16(0xff, perCell);
    }
    for (int g = 0; g < 4; ++g) {
      Transpose8x8(counts[g]);
      for (int c = 0; c < 8; ++c) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + (cx + c + 1) * kCountStride + 8 * g),
                         counts[g][c]);
      }
    }
  }
  for (; cx < cells; ++cx) {
    std::uint16_t* cell = row + (cx + 1) * kCountStride;
    std::fill(cell, cell + kCountStride, 0);
    AddCellCounts(image, x + cx * kCellSide, y, cell);
  }
}
#endif

// Row j + 1 of the table: the counts of cell row j, then running sums along it.
void CountCellRow(const CellCountKernel& kernel, PhaseTable& table, int j) {
  const std::size_t rowLength = table.RowLength();
  std::uint16_t* row = table.counts.get() + std::size_t(j + 1) * rowLength;
  kernel.run(table.image, table.px, table.py + j * kCellSide, table.cellColumns, row);
  for (int cx = 2; cx <= table.cellColumns; ++cx) {
    for (int k = 0; k < kCountStride; ++k) {
      row[cx * kCountStride + k] =
          static_cast<std::uint16_t>(row[cx * kCountStride + k] + row[(cx - 1) * kCountStride + k]);
    }
  }
}

// Sums elements [from, to) of every row down the columns.
void SumCellColumns(PhaseTable& table, std::size_t from, std::size_t to) {
  const std::size_t rowLength = table.RowLength();
  for (int cy = 2; cy <= table.cellRows; ++cy) {
    std::uint16_t* row = table.counts.get() + std::size_t(cy) * rowLength;
    const std::uint16_t* above = row - rowLength;
    for (std::size_t e = from; e < to; ++e) row[e] = static_cast<std::uint16_t>(row[e] + above[e]);
  }
}

BlockCorners Corners(const Block& block, std::size_t rowLength) {
  const std::size_t n = block.side / kCellSide;
  return {(block.y0 / kCellSide) * rowLength + (block.x0 / kCellSide) * kCountStride,
          n * kCountStride, n * rowLength, ShareTable(block.side).data()};
}

void PlanCorners(const ModelPlan& plan, PhaseTable& table) {
  table.rounds.clear();
  for (const int slot : plan.roundFeature) {
    const PlannedFeature& f = plan.features[slot];
    table.rounds.push_back({Corners(f.a, table.RowLength()), Corners(f.b, table.RowLength())});
  }
}

// A block's count in bin k: four corners of the prefix table, modulo 2^16.
std::uint16_t BlockCount(const std::uint16_t* corner, const BlockCorners& block, int k) {
  const std::uint16_t* c00 = corner + block.c00;
  return static_cast<std::uint16_t>(c00[block.right + block.down + k] - c00[block.down + k] -
                                    c00[block.right + k] + c00[k]);
}

// The feature of one window and one round, as window_scores.h forms it: over
// the bins ascending where both blocks' counts are nonzero, from 0.0.
double FeatureReference(const std::uint16_t* corner, const RoundCorners& round) {
  double acc = 0.0;
  for (int k = 0; k < kLabelBins; ++k) {
    const std::uint16_t a = BlockCount(corner, round.a, k);
    const std::uint16_t b = BlockCount(corner, round.b, k);
    if (a != 0 && b != 0) acc = acc + std::sqrt(round.b.shares[b] * round.a.shares[a]);
  }
  return acc;
}

void ScoreRowReference(const RejectionRounds& rounds, const RejectionRow& row) {
  const std::size_t roundCount = rounds.thresholds.size();
  for (std::size_t w = 0; w < row.windows.size(); ++w) {
    const std::uint16_t* corner = row.counts + row.windows[w];
    double score = 0.0;
    std::int32_t rejectedAt = 0;
    for (std::size_t t = 0; t < roundCount; ++t) {
      score += rounds.plan.confidences[t][FeatureBin(FeatureReference(corner, row.rounds[t]))];
      if (score < rounds.thresholds[t]) {
        rejectedAt = static_cast<std::int32_t>(t + 1);
        break;
      }
    }
    row.scores[w] = score;
    row.rejectedAt[w] = rejectedAt;
  }
}

#if defined(__x86_64__)
static_assert(kCountStride == 32 && kLabelBins <= kCountStride && kImageWidth <= 64);

// The mask of the first `count` of 16 lanes, count <= 16.
inline unsigned FirstLanes(std::size_t count) {
  return (1u << count) - 1;
}

// How far the float form below may lie from 16 times a window's feature. Each
// count product is below 2^24, so it and its float are exact; the square root,
// the addition of the even and odd bins, the four levels of the reduction, the
// float of 16 / (sA sB) and the product with it are eight roundings of
// u = 2^-24 each, together at most 8.001 u times 16 times the feature. The
// feature is at most 1 plus rounding (a sum of sqrt(pA pB) over two
// distributions), so that is at most 1.0002 * 2^-17; the exact form's own
// rounding is under 2^-40. A value at least the margin (eight times that) from
// every bin edge lies in the bin of the exact one. (The AVX2 kernel's sums
// have the same depth: one addition fewer within a window, one more across.)
constexpr float kRoundBinMargin = 0x1p-14f;

// Per thread: the row's survivors (their index in the row), their partial
// scores, and their bins in the round at hand.
struct RoundScratch {
  std::vector<std::uint32_t> ids;
  std::vector<double> partial;
  std::vector<std::int32_t> bins;

  // Every window of a row of n alive with score 0. Whole vectors may be read
  // and written past the last survivor: what lies there is the ids of other
  // windows of the row, scores and bins in range.
  void Start(std::size_t n) {
    constexpr std::size_t kPast = 16;
    ids.assign(n + kPast, 0);
    for (std::size_t w = 0; w < n; ++w) ids[w] = static_cast<std::uint32_t>(w);
    partial.assign(n + kPast, 0.0);
    bins.assign(n + kPast, 0);
  }
};
thread_local RoundScratch roundScratch;

// A block's side in pixels: the cells between its corners.
double SideOf(const BlockCorners& block) {
  return double(block.right / kCountStride) * kCellSide;
}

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

// The terms of one window's feature in float, lane k the sum of bins 2k's,
// 2k + 1's, 2k + 16's and 2k + 17's square roots of cA cB (as RootsAvx512,
// in eight lanes).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 RootsAvx2(const std::uint16_t* corner,
                                                                    const RoundCorners& round) {
  __m256i ca[2];
  __m256i cb[2];
  BlockCountsAvx2(corner, round.a, ca);
  BlockCountsAvx2(corner, round.b, cb);
  const __m256i low = _mm256_set1_epi32(0xffff);
  __m256 half[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i even = _mm256_madd_epi16(_mm256_and_si256(ca[h], low), cb[h]);
    const __m256i odd =
        _mm256_madd_epi16(_mm256_srli_epi32(ca[h], 16), _mm256_srli_epi32(cb[h], 16));
    half[h] = _mm256_add_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(even)),
                            _mm256_sqrt_ps(_mm256_cvtepi32_ps(odd)));
  }
  return _mm256_add_ps(half[0], half[1]);
}

// Sixteen times the features of windows ids[0 .. 8) in one round, in float, as
// ScaledFeatures16 forms sixteen: three levels of pairwise additions leave
// window j's sum in lane 4 (j % 2) + j / 2.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 ScaledFeatures8(const RejectionRow& row,
                                                                          const RoundCorners& round,
                                                                          const std::uint32_t* ids,
                                                                          __m256 toScaled) {
  __m256 halves[2];
  for (int q = 0; q < 2; ++q) {
    const std::uint32_t* four = ids + 4 * q;
    __m256 r[4];
    for (int k = 0; k < 4; ++k) r[k] = RootsAvx2(row.counts + row.windows[four[k]], round);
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
// or of four 32-bit ones (kElements32).
enum FrontOf { kElements64, kElements32 };
template <FrontOf kWidth>
constexpr std::array<std::array<std::int32_t, 8>, 16> kFrontOfFour = [] {
  std::array<std::array<std::int32_t, 8>, 16> table{};
  for (int mask = 0; mask < 16; ++mask) {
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

// Round t over the survivors, as RoundAvx512 at the AVX2 width: eight windows'
// values, then four windows' scores, at a time.
[[gnu::target("avx2,bmi,popcnt")]] std::size_t RoundAvx2(const RejectionRounds& rounds,
                                                         const RejectionRow& row, std::size_t t,
                                                         RoundScratch& scratch,
                                                         std::size_t living) {
  const RoundCorners& round = row.rounds[t];
  std::uint32_t* const ids = scratch.ids.data();
  double* const partial = scratch.partial.data();
  std::int32_t* const bins = scratch.bins.data();
  const __m256 toScaled =
      _mm256_set1_ps(static_cast<float>(16.0 / (SideOf(round.a) * SideOf(round.b))));
  for (std::size_t i = 0; i < living; i += 8) {
    const __m256 scaled = ScaledFeatures8(row, round, ids + i, toScaled);
    unsigned uncertain =
        BinsAvx2(scaled, FirstLanes(std::min<std::size_t>(8, living - i)), bins + i);
    for (; uncertain != 0; uncertain &= uncertain - 1) {
      const std::size_t k = i + std::countr_zero(uncertain);
      bins[k] = FeatureBin(FeatureReference(row.counts + row.windows[ids[k]], round));
    }
  }
  // The scores four at a time; the survivors' ids and scores moved to the
  // front and stored whole (kept <= i, so the four writes reach no survivor
  // not yet read).
  const double* confidence = rounds.plan.confidences[t].data();
  const __m256d theta = _mm256_set1_pd(rounds.thresholds[t]);
  const auto rejectedRound = static_cast<std::int32_t>(t + 1);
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
    const __m256i front64 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements64>[survivors].data()));
    const __m256i front32 = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kFrontOfFour<kElements32>[survivors].data()));
    _mm256_storeu_pd(partial + kept, _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(
                                         _mm256_castpd_si256(s), front64)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(ids + kept),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(laneIds, front32)));
    kept += static_cast<std::size_t>(std::popcount(survivors));
    if (rejected != 0) {
      alignas(32) std::uint32_t rejectedIds[8];
      alignas(32) double laneScores[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(rejectedIds), laneIds);
      _mm256_store_pd(laneScores, s);
      for (unsigned r = rejected; r != 0; r &= r - 1) {
        const int lane = std::countr_zero(r);
        row.scores[rejectedIds[lane]] = laneScores[lane];
        row.rejectedAt[rejectedIds[lane]] = rejectedRound;
      }
    }
  }
  return kept;
}

// Round after round over the row's survivors, as ScoreRowAvx512.
[[gnu::target("avx2,bmi,popcnt")]] void ScoreRowAvx2(const RejectionRounds& rounds,
                                                     const RejectionRow& row) {
  const std::size_t n = row.windows.size();
  RoundScratch& scratch = roundScratch;
  scratch.Start(n);
  for (std::size_t w = 0; w < n; ++w) row.rejectedAt[w] = 0;
  std::size_t living = n;
  for (std::size_t t = 0; t < rounds.thresholds.size() && living > 0; ++t) {
    living = RoundAvx2(rounds, row, t, scratch, living);
  }
  for (std::size_t i = 0; i < living; ++i) row.scores[scratch.ids[i]] = scratch.partial[i];
}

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

// The terms of one window's feature in float, lane k the sum of bins 2k's and
// 2k + 1's: the square roots of cA cB, bins whose counts are not both nonzero
// adding 0.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512 RootsAvx512(
    const std::uint16_t* corner, const RoundCorners& round) {
  const __m512i ca = BlockCountsAvx512(corner, round.a);
  const __m512i cb = BlockCountsAvx512(corner, round.b);
  // Counts are at most 4096, so each vpmaddwd lane is one product: the even
  // bins' with the odd counts cleared, the odd bins' shifted down. (GCC 12's
  // unmasked forms pass an undefined operand that it warns about; with every
  // lane selected the masked forms are the same.)
  constexpr __mmask16 kAll = 0xffff;
  const __m512i even = _mm512_madd_epi16(_mm512_and_si512(ca, _mm512_set1_epi32(0xffff)), cb);
  const __m512i odd = _mm512_madd_epi16(_mm512_maskz_srli_epi32(kAll, ca, 16),
                                        _mm512_maskz_srli_epi32(kAll, cb, 16));
  const __m512 pe = _mm512_maskz_cvtepi32_ps(kAll, even);
  const __m512 po = _mm512_maskz_cvtepi32_ps(kAll, odd);
  return _mm512_add_ps(_mm512_maskz_sqrt_ps(kAll, pe), _mm512_maskz_sqrt_ps(kAll, po));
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

// Sixteen times the features of windows ids[0 .. 16) in one round, in float:
// each window's sum of roots, by sixteen, over sA sB. The 16 windows' vectors
// are summed together, four levels of pairwise additions that leave window j's
// sum in lane 4 (j % 4) + j / 4, put back in order at the end.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512 ScaledFeatures16(
    const RejectionRow& row, const RoundCorners& round, const std::uint32_t* ids, __m512 toScaled) {
  __m512 fours[4];
  for (int q = 0; q < 4; ++q) {
    const std::uint32_t* four = ids + 4 * q;
    const __m512 r0 = RootsAvx512(row.counts + row.windows[four[0]], round);
    const __m512 r1 = RootsAvx512(row.counts + row.windows[four[1]], round);
    const __m512 r2 = RootsAvx512(row.counts + row.windows[four[2]], round);
    const __m512 r3 = RootsAvx512(row.counts + row.windows[four[3]], round);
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

// Round t over the survivors ids[0 .. living) with their partial scores;
// compacts both to the windows that live on and returns how many. A window's
// bin comes from the float form where that is certain, else from the exact
// feature. The rejected get their score and round in the row; the survivors'
// scores are written once they are done.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,popcnt")]] std::size_t RoundAvx512(
    const RejectionRounds& rounds, const RejectionRow& row, std::size_t t, RoundScratch& scratch,
    std::size_t living) {
  const RoundCorners& round = row.rounds[t];
  std::uint32_t* const ids = scratch.ids.data();
  double* const partial = scratch.partial.data();
  // The survivors' bins sixteen at a time, windows independent of each other,
  // so that many are in flight together; the few uncertain ones formed
  // exactly. The ids past the last survivor are those of other windows of the
  // row, whose lanes are left out.
  const __m512 toScaled =
      _mm512_set1_ps(static_cast<float>(16.0 / (SideOf(round.a) * SideOf(round.b))));
  std::int32_t* const bins = scratch.bins.data();
  for (std::size_t i = 0; i < living; i += 16) {
    const __m512 scaled = ScaledFeatures16(row, round, ids + i, toScaled);
    auto uncertain = static_cast<std::uint32_t>(
        BinsAvx512(scaled, FirstLanes(std::min<std::size_t>(16, living - i)), bins + i));
    for (; uncertain != 0; uncertain &= uncertain - 1) {
      const std::size_t k = i + std::countr_zero(uncertain);
      bins[k] = FeatureBin(FeatureReference(row.counts + row.windows[ids[k]], round));
    }
  }
  // The scores, eight at a time: each bin's confidence from the round's 16
  // held in two registers, the survivors compressed to the front (kept <= i,
  // so the writes reach no survivor not yet read).
  const std::array<double, kFeatureBins>& confidence = rounds.plan.confidences[t];
  const __m512d lowConfidences = _mm512_loadu_pd(confidence.data());
  const __m512d highConfidences = _mm512_loadu_pd(confidence.data() + 8);
  const __m512d theta = _mm512_set1_pd(rounds.thresholds[t]);
  const auto rejectedRound = static_cast<std::int32_t>(t + 1);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < living; i += 8) {
    const auto lanes = static_cast<__mmask8>(FirstLanes(std::min<std::size_t>(8, living - i)));
    const __m256i windowIds = _mm256_maskz_loadu_epi32(lanes, ids + i);
    const __m512i laneBins =
        _mm512_maskz_cvtepi32_epi64(0xff, _mm256_maskz_loadu_epi32(lanes, bins + i));
    const __m512d s =
        _mm512_add_pd(_mm512_maskz_loadu_pd(lanes, partial + i),
                      _mm512_permutex2var_pd(lowConfidences, laneBins, highConfidences));
    // Rejected where s < theta, as the reference compares.
    const __mmask8 rejected = _mm512_mask_cmp_pd_mask(lanes, s, theta, _CMP_LT_OQ);
    const auto survivors = static_cast<__mmask8>(lanes & ~rejected);
    _mm256_mask_compressstoreu_epi32(ids + kept, survivors, windowIds);
    _mm512_mask_compressstoreu_pd(partial + kept, survivors, s);
    kept += static_cast<std::size_t>(std::popcount(static_cast<unsigned>(survivors)));
    if (rejected != 0) {
      alignas(64) std::uint32_t laneIds[8];
      alignas(64) double laneScores[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(laneIds), windowIds);
      _mm512_store_pd(laneScores, s);
      for (unsigned r = rejected; r != 0; r &= r - 1) {
        const int lane = std::countr_zero(r);
        row.scores[laneIds[lane]] = laneScores[lane];
        row.rejectedAt[laneIds[lane]] = rejectedRound;
      }
    }
  }
  return kept;
}

// Round after round over the row's survivors, sixteen windows' values, then
// eight windows' scores, at a time: each of a window's blocks is one vector.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,popcnt")]] void ScoreRowAvx512(
    const RejectionRounds& rounds, const RejectionRow& row) {
  const std::size_t roundCount = rounds.thresholds.size();
  const std::size_t n = row.windows.size();
  RoundScratch& scratch = roundScratch;
  scratch.Start(n);
  for (std::size_t w = 0; w < n; ++w) row.rejectedAt[w] = 0;
  std::size_t living = n;
  for (std::size_t t = 0; t < roundCount && living > 0; ++t) {
    living = RoundAvx512(rounds, row, t, scratch, living);
  }
  for (std::size_t i = 0; i < living; ++i) row.scores[scratch.ids[i]] = scratch.partial[i];
}
#endif

// Above it a scene's tables would outgrow any memory (detect refuses it too).
constexpr double kMaxRejectingScale = 16.0;

struct WorkItem {
  std::size_t table;
  int index;
};

}  // namespace

std::span<const CellCountKernel> CellCountKernels() {
  static const CellCountKernel kernels[] = {
    {"reference", CountCellsReference, true},
#if defined(__x86_64__)
    {"fast_avx512", CountCellsAvx512,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
         __builtin_cpu_supports("avx2") != 0},
#endif
  };
  return kernels;
}

std::span<const RejectingKernel> RejectingKernels() {
  static const RejectingKernel kernels[] = {
    {"reference", ScoreRowReference, true},
#if defined(__x86_64__)
    {"fast_avx2", ScoreRowAvx2,
     __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("popcnt") != 0},
    {"fast_avx512", ScoreRowAvx512,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0 &&
         __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("popcnt") != 0},
#endif
  };
  return kernels;
}

Status ScoreSceneRejecting(const ModelPlan& plan, std::span<const double> thresholds,
                           GrayView scene, std::span<const double> scales, int step, int threads,
                           std::vector<ScaleScores>& result, const RejectingKernel& kernel,
                           const CellCountKernel& counter) {
  result.clear();
  if (thresholds.size() != plan.roundFeature.size()) {
    return Status::Failure("the trace has " + std::to_string(thresholds.size()) +
                           " rounds, the model " + std::to_string(plan.roundFeature.size()));
  }
  for (const double scale : scales) {
    if (!(scale > 0.0 && scale <= kMaxRejectingScale)) {
      return Status::Failure("a scale must be above 0 and at most 16");
    }
  }
  if (step < 1 || threads < 1) return Status::Failure("step and threads must be at least 1");
  for (const char* name :
       {kernel.runsHere ? nullptr : kernel.name, counter.runsHere ? nullptr : counter.name}) {
    if (name != nullptr) {
      return Status::Failure(std::string("the kernel ") + name + " cannot run on this CPU");
    }
  }
  std::vector<GrayImage> resampled;
  resampled.reserve(scales.size());
  std::vector<PhaseTable> tables;
  for (const double scale : scales) {
    ScaleScores entry = ScaleGrid(scene, scale, step);
    if (entry.grid.columns == 0) continue;
    entry.scores.assign(std::size_t(entry.grid.columns) * entry.grid.rows, 0.0);
    entry.rejectedAt.assign(entry.scores.size(), 0);
    // Scale 1 is the scene itself; no copy is made.
    GrayView image = scene;
    if (scale != 1.0) image = resampled.emplace_back(ResampleNearest(scene, scale));
    for (int py = 0; py < kCellSide; ++py) {
      for (int px = 0; px < kCellSide; ++px) {
        PhaseTable table{image,
                         result.size(),
                         px,
                         py,
                         (image.width - px) / kCellSide,
                         (image.height - py) / kCellSide,
                         {},
                         {},
                         {},
                         {}};
        for (int c = 0; c < entry.grid.columns; ++c) {
          if (c * step % kCellSide == px) table.columns.push_back(c);
        }
        for (int r = 0; r < entry.grid.rows; ++r) {
          if (r * step % kCellSide == py) table.rows.push_back(r);
        }
        if (table.columns.empty() || table.rows.empty()) continue;
        table.counts.reset(static_cast<std::uint16_t*>(::operator new[](
            table.RowLength() * (table.cellRows + 1) * sizeof(std::uint16_t), kLineAlignment)));
        std::fill(table.counts.get(), table.counts.get() + table.RowLength(), 0);
        PlanCorners(plan, table);
        tables.push_back(std::move(table));
      }
    }
    result.push_back(std::move(entry));
  }
  // The three kinds of work, each a list split dynamically among the threads.
  constexpr int kColumnRange = 1024;
  std::vector<WorkItem> cellRows;
  std::vector<WorkItem> columnRanges;
  // Bands of window rows, each one list of survivors for the kernel: the longer
  // the list, the more windows' rounds are in flight together once few live in
  // each row, yet enough bands that the threads share them evenly.
  std::size_t phaseRows = 0;
  for (const PhaseTable& table : tables) phaseRows += table.rows.size();
  int rowsPerBand =
      static_cast<int>(std::max<std::size_t>(1, phaseRows / (std::size_t(4) * threads)));
  if (getenv("BANDCAP")) rowsPerBand = std::min(rowsPerBand, atoi(getenv("BANDCAP")));
  std::vector<WorkItem> windowRows;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (int j = 0; j < tables[t].cellRows; ++j) cellRows.push_back({t, j});
    for (std::size_t e = 0; e < tables[t].RowLength(); e += kColumnRange) {
      columnRanges.push_back({t, static_cast<int>(e)});
    }
    for (int r = 0; r < static_cast<int>(tables[t].rows.size()); r += rowsPerBand) {
      windowRows.push_back({t, r});
    }
  }
  const RejectionRounds rounds{plan, thresholds};
  const int cellRowCount = static_cast<int>(cellRows.size());
  const int columnRangeCount = static_cast<int>(columnRanges.size());
  const int windowRowCount = static_cast<int>(windowRows.size());
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(dynamic, 4)
    for (int i = 0; i < cellRowCount; ++i) {
      CountCellRow(counter, tables[cellRows[i].table], cellRows[i].index);
    }
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < columnRangeCount; ++i) {
      PhaseTable& table = tables[columnRanges[i].table];
      const std::size_t from = static_cast<std::size_t>(columnRanges[i].index);
      SumCellColumns(table, from, std::min(table.RowLength(), from + kColumnRange));
    }
    std::vector<std::size_t> windows;
    std::vector<double> scores;
    std::vector<std::int32_t> rejectedAt;
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < windowRowCount; ++i) {
      const PhaseTable& table = tables[windowRows[i].table];
      ScaleScores& entry = result[table.scale];
      const int first = windowRows[i].index;
      const int last = std::min(static_cast<int>(table.rows.size()), first + rowsPerBand);
      windows.clear();
      for (int q = first; q < last; ++q) {
        const std::size_t cy = std::size_t(table.rows[q] * step - table.py) / kCellSide;
        for (const int c : table.columns) {
          const std::size_t cx = std::size_t(c * step - table.px) / kCellSide;
          windows.push_back(cy * table.RowLength() + cx * kCountStride);
        }
      }
      scores.resize(windows.size());
      rejectedAt.resize(windows.size());
      kernel.run(rounds, {table.counts.get(), table.rounds.data(), windows, scores.data(),
                          rejectedAt.data()});
      std::size_t w = 0;
      for (int q = first; q < last; ++q) {
        for (const int c : table.columns) {
          const std::size_t at = std::size_t(table.rows[q]) * entry.grid.columns + c;
          entry.scores[at] = scores[w];
          entry.rejectedAt[at] = rejectedAt[w];
          ++w;
        }
      }
    }
  }
  return {};
}

}  // namespace trainer
