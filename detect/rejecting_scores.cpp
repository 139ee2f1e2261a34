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

// The 32 counts of a block (bins 25 .. 31 are always 0) into `counts`, and a
// mask with both bits 2k and 2k + 1 set for each nonzero bin k.
[[gnu::target("avx2")]] std::uint64_t BlockCountsAvx2(const std::uint16_t* corner,
                                                      const BlockCorners& block,
                                                      std::uint16_t* counts) {
  const std::uint16_t* c00 = corner + block.c00;
  const std::uint16_t* c10 = c00 + block.right;
  const std::uint16_t* c01 = c00 + block.down;
  const std::uint16_t* c11 = c01 + block.right;
  std::uint64_t nonzero = 0;
  for (int v = 0; v < 2; ++v) {
    const __m256i v00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c00 + 16 * v));
    const __m256i v10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c10 + 16 * v));
    const __m256i v01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c01 + 16 * v));
    const __m256i v11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c11 + 16 * v));
    const __m256i count = _mm256_add_epi16(_mm256_sub_epi16(v11, v01), _mm256_sub_epi16(v00, v10));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + 16 * v), count);
    const __m256i zero = _mm256_cmpeq_epi16(count, _mm256_setzero_si256());
    const auto zeroBytes = static_cast<std::uint32_t>(_mm256_movemask_epi8(zero));
    nonzero |= std::uint64_t(~zeroBytes) << (32 * v);
  }
  return nonzero;
}

// Windows scored together, one per lane.
constexpr int kAvx2Lanes = 4;

// Per thread: the row's survivors, by their index in the row.
thread_local std::vector<std::uint32_t> alive;

// Round t for up to four windows of the row, one per lane, each lane summing
// its own terms in bin order: a bin in which no lane has a pair of nonzero
// counts is left out, and a lane whose term has a zero share adds sqrt(+0.0),
// which leaves its sum as it was. Returns the lanes whose score fell below theta.
[[gnu::target("avx2,bmi")]] int RoundAvx2(const RejectionRounds& rounds, const RejectionRow& row,
                                          std::size_t t, const std::uint32_t* windows, int count) {
  const RoundCorners& round = row.rounds[t];
  alignas(32) std::uint16_t a[kAvx2Lanes][kCountStride];
  alignas(32) std::uint16_t b[kAvx2Lanes][kCountStride];
  std::uint64_t bins = 0;
  for (int lane = 0; lane < count; ++lane) {
    const std::uint16_t* corner = row.counts + row.windows[windows[lane]];
    bins |= BlockCountsAvx2(corner, round.a, a[lane]) & BlockCountsAvx2(corner, round.b, b[lane]);
  }
  // Lanes without a window count nothing and add +0.0.
  for (int lane = count; lane < kAvx2Lanes; ++lane) {
    std::fill(a[lane], a[lane] + kCountStride, 0);
    std::fill(b[lane], b[lane] + kCountStride, 0);
  }
  const double* sa = round.a.shares;
  const double* sb = round.b.shares;
  __m256d acc = _mm256_setzero_pd();
  while (bins != 0) {
    const int k = std::countr_zero(bins) / 2;
    bins &= bins - 1;  // the bin's two bits
    bins &= bins - 1;
    const __m256d va = _mm256_set_pd(sa[a[3][k]], sa[a[2][k]], sa[a[1][k]], sa[a[0][k]]);
    const __m256d vb = _mm256_set_pd(sb[b[3][k]], sb[b[2][k]], sb[b[1][k]], sb[b[0][k]]);
    acc = _mm256_add_pd(acc, _mm256_sqrt_pd(_mm256_mul_pd(vb, va)));
  }
  // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
  alignas(16) std::int32_t bin[kAvx2Lanes];
  _mm_store_si128(reinterpret_cast<__m128i*>(bin),
                  _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(acc, _mm256_set1_pd(16.0))),
                                _mm_set1_epi32(kFeatureBins - 1)));
  const std::array<double, kFeatureBins>& confidence = rounds.plan.confidences[t];
  const double theta = rounds.thresholds[t];
  int rejected = 0;
  for (int lane = 0; lane < count; ++lane) {
    const std::uint32_t w = windows[lane];
    row.scores[w] += confidence[bin[lane]];
    if (row.scores[w] < theta) {
      row.rejectedAt[w] = static_cast<std::int32_t>(t + 1);
      rejected |= 1 << lane;
    }
  }
  return rejected;
}

// Round after round over the row's survivors, four at a time, so that the
// lanes stay full and neighbouring windows read neighbouring corners of the
// table; the rejected are dropped after every round.
[[gnu::target("avx2,bmi")]] void ScoreRowAvx2(const RejectionRounds& rounds,
                                              const RejectionRow& row) {
  const std::size_t roundCount = rounds.thresholds.size();
  alive.resize(row.windows.size());
  for (std::size_t w = 0; w < row.windows.size(); ++w) {
    alive[w] = static_cast<std::uint32_t>(w);
    row.scores[w] = 0.0;
    row.rejectedAt[w] = 0;
  }
  std::size_t living = alive.size();
  for (std::size_t t = 0; t < roundCount && living > 0; ++t) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < living; i += kAvx2Lanes) {
      const int count = static_cast<int>(std::min<std::size_t>(kAvx2Lanes, living - i));
      const int rejected = RoundAvx2(rounds, row, t, alive.data() + i, count);
      for (int lane = 0; lane < count; ++lane) {
        alive[kept] = alive[i + lane];
        kept += (rejected >> lane & 1) == 0 ? 1 : 0;
      }
    }
    living = kept;
  }
}

// Per thread: the survivors' partial scores, beside `alive`.
thread_local std::vector<double> aliveScores;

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

// What the block's counts become shares by (its side: cells between its corners).
ShareScale ScaleOf(const BlockCorners& block) {
  return ShareScaleOf(static_cast<int>(block.right / kCountStride) * kCellSide);
}

// Eight counts (the low eight of `counts`) as shares.
template <bool kExact>
[[gnu::target("avx512f,avx512vl")]] __m512d Shares(__m128i counts, __m512d factor) {
  const __m512d c = _mm512_maskz_cvtepi32_pd(0xff, _mm256_cvtepu16_epi32(counts));
  return kExact ? _mm512_mul_pd(c, factor) : _mm512_div_pd(c, factor);
}

// sqrt(share b * share a) of eight bins.
template <bool kExactA, bool kExactB>
[[gnu::target("avx512f,avx512vl")]] __m512d EightTerms(__m128i countsA, __m128i countsB,
                                                       __m512d factorA, __m512d factorB) {
  const __m512d sa = Shares<kExactA>(countsA, factorA);
  const __m512d sb = Shares<kExactB>(countsB, factorB);
  return _mm512_maskz_sqrt_pd(0xff, _mm512_mul_pd(sb, sa));
}

// Eight terms added to acc in order.
double AddInOrder(double acc, const double* term) {
  for (int i = 0; i < 8; ++i) acc = acc + term[i];
  return acc;
}

// The feature of one window and one round, across the bins of a vector: the
// bins where both blocks count something are packed in order to the front
// (the same terms, in the same order, as the reference's loop), their shares
// taken as the tables hold them, and summed eight terms to a vector, each added
// to the sum in order. Lanes past the last term add sqrt(+0.0 * +0.0), which
// leaves the sum as it was.
template <bool kExactA, bool kExactB>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,popcnt")]] double FeatureAvx512(
    const std::uint16_t* corner, const RoundCorners& round, __m512d factorA, __m512d factorB) {
  const __m512i ca = BlockCountsAvx512(corner, round.a);
  const __m512i cb = BlockCountsAvx512(corner, round.b);
  const __mmask32 both = _mm512_test_epi16_mask(ca, ca) & _mm512_test_epi16_mask(cb, cb);
  const __m512i packedA = _mm512_maskz_compress_epi16(both, ca);
  const __m512i packedB = _mm512_maskz_compress_epi16(both, cb);
  // The first eight terms straight from the registers, whether there are any or
  // not: a branch on their number would miss often, and each miss would keep
  // the next windows' work from overlapping this one's. The rare rest goes
  // through memory. (GCC 12's plain casts and extracts pass an undefined
  // operand that it warns about; the masked extract of all four lanes is the
  // same move.)
  alignas(64) double term[8];
  _mm512_store_pd(term, EightTerms<kExactA, kExactB>(
                            _mm512_maskz_extracti32x4_epi32(0xf, packedA, 0),
                            _mm512_maskz_extracti32x4_epi32(0xf, packedB, 0), factorA, factorB));
  double acc = AddInOrder(0.0, term);
  const int terms = std::popcount(static_cast<std::uint32_t>(both));
  if (terms > 8) {
    alignas(64) std::uint16_t restA[kCountStride];
    alignas(64) std::uint16_t restB[kCountStride];
    _mm512_store_si512(restA, packedA);
    _mm512_store_si512(restB, packedB);
    for (int first = 8; first < terms; first += 8) {
      _mm512_store_pd(term, EightTerms<kExactA, kExactB>(
                                _mm_load_si128(reinterpret_cast<const __m128i*>(restA + first)),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(restB + first)),
                                factorA, factorB));
      acc = AddInOrder(acc, term);
    }
  }
  return acc;
}

// Round t over the survivors ids[0 .. living) with their partial scores;
// compacts both to the windows that live on and returns how many.
template <bool kExactA, bool kExactB>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,popcnt")]] std::size_t RoundAvx512(
    const RejectionRounds& rounds, const RejectionRow& row, std::size_t t, std::uint32_t* ids,
    double* partial, std::size_t living) {
  const RoundCorners& round = row.rounds[t];
  const __m512d factorA = _mm512_set1_pd(ScaleOf(round.a).factor);
  const __m512d factorB = _mm512_set1_pd(ScaleOf(round.b).factor);
  const std::array<double, kFeatureBins>& confidence = rounds.plan.confidences[t];
  const double theta = rounds.thresholds[t];
  const auto rejectedRound = static_cast<std::int32_t>(t + 1);
  std::size_t kept = 0;
  // Without a branch, whose misses would keep the next windows' work from
  // overlapping this one's: a survivor's entries are written again later.
  // kept <= i: the writes reach no survivor not yet read.
  const auto score = [&](std::size_t i, double feature) {
    const std::uint32_t w = ids[i];
    const double s = partial[i] + confidence[FeatureBin(feature)];
    const bool rejected = s < theta;
    row.scores[w] = s;
    row.rejectedAt[w] = rejected ? rejectedRound : 0;
    ids[kept] = w;
    partial[kept] = s;
    kept += rejected ? 0 : 1;
  };
  // Windows four at a time, their features formed before any is scored, so
  // that four independent chains are always in flight.
  constexpr std::size_t kTogether = 4;
  std::size_t i = 0;
  for (; i + kTogether <= living; i += kTogether) {
    double features[kTogether];
    for (std::size_t k = 0; k < kTogether; ++k) {
      features[k] = FeatureAvx512<kExactA, kExactB>(row.counts + row.windows[ids[i + k]], round,
                                                    factorA, factorB);
    }
    for (std::size_t k = 0; k < kTogether; ++k) score(i + k, features[k]);
  }
  for (; i < living; ++i) {
    score(i, FeatureAvx512<kExactA, kExactB>(row.counts + row.windows[ids[i]], round, factorA,
                                             factorB));
  }
  return kept;
}

// Round after round over the row's survivors, one window at a time: each of a
// window's blocks is one vector, so no lane waits for another window.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,popcnt")]] void ScoreRowAvx512(
    const RejectionRounds& rounds, const RejectionRow& row) {
  const std::size_t roundCount = rounds.thresholds.size();
  const std::size_t n = row.windows.size();
  alive.resize(n);
  aliveScores.resize(n);
  for (std::size_t w = 0; w < n; ++w) {
    alive[w] = static_cast<std::uint32_t>(w);
    aliveScores[w] = 0.0;
    row.rejectedAt[w] = 0;
  }
  std::uint32_t* const ids = alive.data();
  double* const partial = aliveScores.data();
  std::size_t living = n;
  for (std::size_t t = 0; t < roundCount && living > 0; ++t) {
    const bool exactA = ScaleOf(row.rounds[t].a).exact;
    const bool exactB = ScaleOf(row.rounds[t].b).exact;
    if (exactA && exactB) {
      living = RoundAvx512<true, true>(rounds, row, t, ids, partial, living);
    } else if (exactA) {
      living = RoundAvx512<true, false>(rounds, row, t, ids, partial, living);
    } else if (exactB) {
      living = RoundAvx512<false, true>(rounds, row, t, ids, partial, living);
    } else {
      living = RoundAvx512<false, false>(rounds, row, t, ids, partial, living);
    }
  }
  for (std::size_t i = 0; i < living; ++i) row.scores[ids[i]] = partial[i];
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
     __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0},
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
  const int rowsPerBand =
      static_cast<int>(std::max<std::size_t>(1, phaseRows / (std::size_t(4) * threads)));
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
