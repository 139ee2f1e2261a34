#include "detect/rejecting_scores.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "detect/block_shares.h"
#include "detect/rejecting_rounds.h"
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
  void operator()(void* p) const { ::operator delete[](p, kLineAlignment); }
};

// Left uninitialised: the threads that count the rows write every element
// first, so the pages are first touched where they are used. Aligned to a
// cache line, so that each corner is one line.
template <typename T>
std::unique_ptr<T[], AlignedDelete> LineAligned(std::size_t count) {
  return std::unique_ptr<T[], AlignedDelete>(
      static_cast<T*>(::operator new[](count * sizeof(T), kLineAlignment)));
}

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
  std::unique_ptr<std::uint16_t[], AlignedDelete> counts;
  // Cell (cx, cy)'s counts at byte cy * RowLength() + cx * kCountStride, the
  // element of its top-left corner in `counts` (rows 0 .. cellRows - 1).
  std::unique_ptr<std::uint8_t[], AlignedDelete> cells;
  std::vector<RoundCorners> rounds;
  int bandRows = 0;  // the cell rows of each band the table is built in

  std::size_t RowLength() const { return std::size_t(cellColumns + 1) * kCountStride; }
  // The element of the top-left corner of the window whose origin is the
  // image's pixel (x, y), of this phase.
  std::size_t Corner(int x, int y) const {
    return std::size_t(y / kCellSide) * RowLength() + std::size_t(x / kCellSide) * kCountStride;
  }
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

// Cells first .. cells - 1 of a row of the table, one by one.
void CountCellsFrom(GrayView image, int x, int y, int first, int cells, std::uint16_t* row) {
  for (int cx = first; cx < cells; ++cx) {
    std::uint16_t* cell = row + (cx + 1) * kCountStride;
    std::fill(cell, cell + kCountStride, 0);
    AddCellCounts(image, x + cx * kCellSide, y, cell);
  }
}

void CountCellsReference(GrayView image, int x, int y, int cells, std::uint16_t* row) {
  std::fill(row, row + kCountStride, 0);
  CountCellsFrom(image, x, y, 0, cells, row);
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
  CountCellsFrom(image, x, y, cx, cells, row);
}

// For each group g of eight bins, the byte of every bin below 64 with bit
// b - 8 g set where bin b is of the group, else 0.
constexpr std::array<std::array<std::uint8_t, 64>, 4> kGroupBits = [] {
  std::array<std::array<std::uint8_t, 64>, 4> bits{};
  for (int g = 0; g < 4; ++g) {
    for (int b = 8 * g; b < 8 * g + 8; ++b)
      bits[g][b] = static_cast<std::uint8_t>(1 << (b - 8 * g));
  }
  return bits;
}();

// Eight cells at a time, each row's 64 pixels' bins once: for each of the
// groups of bins 0 .. 7, 8 .. 15 and 16 .. 23, the bins as a bit each within
// the group's byte, the eight bytes of a cell's row transposed as bits (an
// affine transform over GF(2) whose matrix is the data), so that byte i of a
// cell's row holds one bit per pixel of bin 8 g + i, and those bits counted;
// bin 24, the only one above, counted as CountCellsAvx512 counts. A cell's
// counts of all bins are then four of its eight-byte lanes. The cells past the
// last whole eight as the reference counts them.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512bitalg,gfni,avx2")]] void CountCellsGfni(
    GrayView image, int x, int y, int cells, std::uint16_t* row) {
  static_assert(kCellSide == 8 && kCountStride == 32 && kLabelBins == 25);
  std::fill(row, row + kCountStride, 0);
  const __m512i table0 = _mm512_loadu_si512(kPixelBins.data());
  const __m512i table1 = _mm512_loadu_si512(kPixelBins.data() + 64);
  const __m512i table2 = _mm512_loadu_si512(kPixelBins.data() + 128);
  const __m512i table3 = _mm512_loadu_si512(kPixelBins.data() + 192);
  __m512i groupBits[3];
  for (int g = 0; g < 3; ++g) groupBits[g] = _mm512_loadu_si512(kGroupBits[g].data());
  // Byte i: 1 << i. With a lane of data as the matrix, byte i of the transform
  // collects bit i of each of the lane's bytes.
  const __m512i unit = _mm512_set1_epi64(0x8040201008040201LL);
  const __m512i lastBin = _mm512_set1_epi8(kLabelBins - 1);
  const __m512i one = _mm512_set1_epi8(1);
  // (GCC 12's unmasked forms pass an undefined operand that it warns about;
  // with every lane selected the masked forms are the same.)
  constexpr __mmask64 kAllBytes = ~__mmask64{0};
  // Cells 2j and 2j + 1 of the eight, bins 0 .. 15 and 16 .. 31 of each.
  const __m512i evenCells = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i oddCells = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  int cx = 0;
  for (; cx + 8 <= cells; cx += 8) {
    // counts[g], lane c: cell c's counts of bins 8 g .. 8 g + 7, a byte each
    // (at most 64); counts[3] only bin 24's.
    __m512i counts[4] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512(),
                         _mm512_setzero_si512()};
    for (int r = 0; r < kCellSide; ++r) {
      const __m512i v =
          _mm512_loadu_si512(image.pixels + std::size_t(y + r) * image.width + x + cx * kCellSide);
      const __m512i low = _mm512_permutex2var_epi8(table0, v, table1);
      const __m512i high = _mm512_permutex2var_epi8(table2, v, table3);
      const __m512i bins = _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
      for (int g = 0; g < 3; ++g) {
        const __m512i bits = _mm512_gf2p8affine_epi64_epi8(
            unit, _mm512_maskz_permutexvar_epi8(kAllBytes, bins, groupBits[g]), 0);
        counts[g] = _mm512_add_epi8(counts[g], _mm512_popcnt_epi8(bits));
      }
      counts[3] =
          _mm512_mask_add_epi8(counts[3], _mm512_cmpeq_epi8_mask(bins, lastBin), counts[3], one);
    }
    counts[3] = _mm512_sad_epu8(counts[3], _mm512_setzero_si512());
    // Cell c's 32 counts: lanes c of counts[0] and counts[1] (bins 0 .. 15),
    // then of counts[2] and counts[3].
    const __m512i low = _mm512_maskz_unpacklo_epi64(0xff, counts[0], counts[1]);
    const __m512i high = _mm512_maskz_unpackhi_epi64(0xff, counts[0], counts[1]);
    const __m512i lowTop = _mm512_maskz_unpacklo_epi64(0xff, counts[2], counts[3]);
    const __m512i highTop = _mm512_maskz_unpackhi_epi64(0xff, counts[2], counts[3]);
    // Cells 0, 2 | 4, 6 | 1, 3 | 5, 7, two to a vector.
    const __m512i pairs[4] = {_mm512_permutex2var_epi64(low, evenCells, lowTop),
                              _mm512_permutex2var_epi64(low, oddCells, lowTop),
                              _mm512_permutex2var_epi64(high, evenCells, highTop),
                              _mm512_permutex2var_epi64(high, oddCells, highTop)};
    for (int p = 0; p < 4; ++p) {
      const int first = (p % 2) * 4 + p / 2;
      std::uint16_t* cell = row + std::size_t(cx + first + 1) * kCountStride;
      _mm512_storeu_si512(cell,
                          _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xf, pairs[p], 0)));
      _mm512_storeu_si512(cell + 2 * kCountStride,
                          _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xf, pairs[p], 1)));
    }
  }
  CountCellsFrom(image, x, y, cx, cells, row);
}

// A label's bin without a table: floor((24 label + 127) / 255), the division
// as a multiplication by 8225 and a shift by 21 (exact below 6248), is the
// table's bin of every 8-bit label.
constexpr int ArithmeticPixelBin(int label) {
  return ((24 * label + 127) * 8225) >> 21;
}
static_assert([] {
  for (int v = 0; v < 256; ++v) {
    if (ArithmeticPixelBin(v) != kPixelBins[v]) return false;
  }
  return true;
}());

// The bins of 32 pixels, as ArithmeticPixelBin forms them in 16 bits.
[[gnu::target("avx2")]] __m256i PixelBinsAvx2(__m256i labels) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i half[2] = {_mm256_unpacklo_epi8(labels, zero), _mm256_unpackhi_epi8(labels, zero)};
  for (__m256i& h : half) {
    const __m256i y =
        _mm256_add_epi16(_mm256_mullo_epi16(h, _mm256_set1_epi16(24)), _mm256_set1_epi16(127));
    h = _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(8225)), 5);
  }
  // The unpacking and packing both work within 128-bit lanes, so the pixels
  // come back in order.
  return _mm256_packus_epi16(half[0], half[1]);
}

// Eight cells at a time, as CountCellsAvx512 counts them at half the width:
// each row's 64 pixels are two vectors of bins, each bin's pixels counted per
// column over the eight rows and summed per cell; the cells past the last whole
// eight as the reference counts them.
[[gnu::target("avx2")]] void CountCellsAvx2(GrayView image, int x, int y, int cells,
                                            std::uint16_t* row) {
  static_assert(kCellSide == 8 && kCountStride == 32 && kLabelBins <= 32);
  std::fill(row, row + kCountStride, 0);
  int cx = 0;
  for (; cx + 8 <= cells; cx += 8) {
    __m256i bins[kCellSide][2];
    for (int r = 0; r < kCellSide; ++r) {
      const std::uint8_t* run =
          image.pixels + std::size_t(y + r) * image.width + x + cx * kCellSide;
      for (int h = 0; h < 2; ++h) {
        bins[r][h] =
            PixelBinsAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(run + 32 * h)));
      }
    }
    std::uint16_t* first = row + std::size_t(cx + 1) * kCountStride;
    std::fill(first, first + 8 * kCountStride, 0);
    for (int k = 0; k < kLabelBins; ++k) {
      const __m256i bin = _mm256_set1_epi8(static_cast<char>(k));
      alignas(32) std::uint64_t perCell[8];
      for (int h = 0; h < 2; ++h) {
        // Each equal pixel subtracts -1: at most 8 in a column.
        __m256i columns = _mm256_setzero_si256();
        for (int r = 0; r < kCellSide; ++r) {
          columns = _mm256_sub_epi8(columns, _mm256_cmpeq_epi8(bins[r][h], bin));
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(perCell + 4 * h),
                           _mm256_sad_epu8(columns, _mm256_setzero_si256()));
      }
      for (int c = 0; c < 8; ++c) {
        first[c * kCountStride + k] = static_cast<std::uint16_t>(perCell[c]);
      }
    }
  }
  CountCellsFrom(image, x, y, cx, cells, row);
}
#endif

// A table row of cell counts (from element kCountStride on) as bytes into
// `cells`, then summed along in place and, unless `above` is null, added to
// the row above. Cloned for AVX-512 and AVX2 and chosen when the program
// loads: the portable build's SSE2 form took a few percent of a scene.
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]] void SumCellRow(
    std::uint16_t* row, const std::uint16_t* above, std::uint8_t* cells, std::size_t elements) {
  const std::uint16_t* const counts = row + kCountStride;
  for (std::size_t e = 0; e < elements; ++e) cells[e] = static_cast<std::uint8_t>(counts[e]);
  std::array<std::uint16_t, kCountStride> sum{};
  for (std::size_t e = kCountStride; e <= elements; e += kCountStride) {
    for (int k = 0; k < kCountStride; ++k) {
      sum[k] = static_cast<std::uint16_t>(sum[k] + row[e + k]);
      row[e + k] = sum[k];
    }
    if (above != nullptr) {
      for (int k = 0; k < kCountStride; ++k) {
        row[e + k] = static_cast<std::uint16_t>(row[e + k] + above[e + k]);
      }
    }
  }
}

// Cell rows [first, last) of the table, one after the other: row j's counts
// into table row j + 1 and row j of the cells' own counts, then summed along
// the row and added to the table row above when that is of the band too. The
// band's rows then hold the prefix sums of the band's cells alone; those of the
// first band are final.
void CountCellBand(const CellCountKernel& kernel, PhaseTable& table, int first, int last) {
  const std::size_t rowLength = table.RowLength();
  const std::size_t elements = std::size_t(table.cellColumns) * kCountStride;
  for (int j = first; j < last; ++j) {
    std::uint16_t* const row = table.counts.get() + std::size_t(j + 1) * rowLength;
    kernel.run(table.image, table.px, table.py + j * kCellSide, table.cellColumns, row);
    SumCellRow(row, j > first ? row - rowLength : nullptr,
               table.cells.get() + std::size_t(j) * rowLength, elements);
  }
}

// Elements [from, to) of every table row after the first band given the sums
// above their band: band by band, each row the final last row of the band
// above (made final just before), the band's last row last.
void AddSumsAbove(PhaseTable& table, std::size_t from, std::size_t to) {
  const std::size_t rowLength = table.RowLength();
  for (int first = table.bandRows; first < table.cellRows; first += table.bandRows) {
    const int last = std::min(table.cellRows, first + table.bandRows);
    const std::uint16_t* const above = table.counts.get() + std::size_t(first) * rowLength;
    for (int r = first + 1; r <= last; ++r) {
      std::uint16_t* const row = table.counts.get() + std::size_t(r) * rowLength;
      for (std::size_t e = from; e < to; ++e)
        row[e] = static_cast<std::uint16_t>(row[e] + above[e]);
    }
  }
}

BlockCorners Corners(const Block& block, std::size_t rowLength) {
  const std::size_t n = block.side / kCellSide;
  return {(block.y0 / kCellSide) * rowLength + (block.x0 / kCellSide) * kCountStride,
          n * kCountStride, n * rowLength, ShareTable(block.side).data()};
}

// Each distinct feature's corners first, reading the features in order: taken
// round by round they are a miss each on a scene's first table.
void PlanCorners(const ModelPlan& plan, PhaseTable& table) {
  std::vector<RoundCorners> bySlot;
  bySlot.reserve(plan.features.size());
  for (const PlannedFeature& f : plan.features) {
    bySlot.push_back({Corners(f.a, table.RowLength()), Corners(f.b, table.RowLength())});
  }
  table.rounds.clear();
  table.rounds.reserve(plan.roundFeature.size());
  for (const int slot : plan.roundFeature) table.rounds.push_back(bySlot[slot]);
}

// Above it a scene's tables would outgrow any memory (detect refuses it too).
constexpr double kMaxRejectingScale = 16.0;

struct WorkItem {
  std::size_t table;
  int index;
};

// A rejected window to be scored through every round: its corner element in
// its phase's table, and where its score goes.
struct Completion {
  std::size_t corner;
  std::size_t scale;
  std::size_t at;
};

// The rejected windows within `reach` grid steps across, down or diagonally
// of a survivor (at multiples of reach, as neighbour means take them), each
// once, by the table of its phase; every entry's `full` holds its survivors'
// scores and NaN elsewhere.
std::vector<std::vector<Completion>> RejectedAroundSurvivors(std::vector<ScaleScores>& result,
                                                             const std::vector<PhaseTable>& tables,
                                                             int step, int reach) {
  // The table of each scale and phase.
  std::vector<std::array<int, kCellSide * kCellSide>> tableOf(result.size());
  for (auto& phases : tableOf) phases.fill(-1);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    tableOf[tables[t].scale][tables[t].py * kCellSide + tables[t].px] = static_cast<int>(t);
  }
  std::vector<std::vector<Completion>> byTable(tables.size());
  for (std::size_t s = 0; s < result.size(); ++s) {
    ScaleScores& entry = result[s];
    const int columns = entry.grid.columns;
    const int rows = entry.grid.rows;
    entry.full.assign(entry.scores.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<bool> queued(entry.scores.size(), false);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const std::size_t at = std::size_t(r) * columns + c;
        if (entry.rejectedAt[at] != 0) continue;
        entry.full[at] = entry.scores[at];
        for (int nr = r - reach; nr <= r + reach; nr += reach) {
          if (nr < 0 || nr >= rows) continue;
          for (int nc = c - reach; nc <= c + reach; nc += reach) {
            if (nc < 0 || nc >= columns) continue;
            const std::size_t near = std::size_t(nr) * columns + nc;
            if (entry.rejectedAt[near] == 0 || queued[near]) continue;
            queued[near] = true;
            const int x = nc * step;
            const int y = nr * step;
            const PhaseTable& table =
                tables[tableOf[s][(y % kCellSide) * kCellSide + x % kCellSide]];
            byTable[&table - tables.data()].push_back({table.Corner(x, y), s, near});
          }
        }
      }
    }
  }
  return byTable;
}

}  // namespace

std::span<const CellCountKernel> CellCountKernels() {
  static const CellCountKernel kernels[] = {
    {"reference", CountCellsReference, true},
#if defined(__x86_64__)
    {"fast_avx2", CountCellsAvx2, __builtin_cpu_supports("avx2") != 0},
    {"fast_avx512", CountCellsAvx512,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
         __builtin_cpu_supports("avx2") != 0},
    {"fast_gfni", CountCellsGfni,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
         __builtin_cpu_supports("avx512bitalg") != 0 && __builtin_cpu_supports("gfni") != 0 &&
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
         __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("popcnt") != 0},
#endif
  };
  return kernels;
}

Status ScoreSceneRejecting(const ModelPlan& plan, std::span<const double> thresholds,
                           GrayView scene, std::span<const double> scales, int step, int threads,
                           std::vector<ScaleScores>& result, int neighbourReach,
                           const RejectingKernel& kernel, const CellCountKernel& counter) {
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
  if (neighbourReach < 0) return Status::Failure("the neighbours' reach must not be negative");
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
    // The grid columns and rows of each cell phase.
    std::array<std::vector<int>, kCellSide> columnsOfPhase;
    std::array<std::vector<int>, kCellSide> rowsOfPhase;
    for (int c = 0; c < entry.grid.columns; ++c) columnsOfPhase[c * step % kCellSide].push_back(c);
    for (int r = 0; r < entry.grid.rows; ++r) rowsOfPhase[r * step % kCellSide].push_back(r);
    for (int py = 0; py < kCellSide; ++py) {
      for (int px = 0; px < kCellSide; ++px) {
        if (columnsOfPhase[px].empty() || rowsOfPhase[py].empty()) continue;
        PhaseTable table{image,
                         result.size(),
                         px,
                         py,
                         (image.width - px) / kCellSide,
                         (image.height - py) / kCellSide,
                         columnsOfPhase[px],
                         rowsOfPhase[py],
                         {},
                         {},
                         {},
                         0};
        table.counts = LineAligned<std::uint16_t>(table.RowLength() * (table.cellRows + 1));
        table.cells = LineAligned<std::uint8_t>(table.RowLength() * table.cellRows);
        std::fill(table.counts.get(), table.counts.get() + table.RowLength(), 0);
        PlanCorners(plan, table);
        tables.push_back(std::move(table));
      }
    }
    result.push_back(std::move(entry));
  }
  // The kinds of work, each a list split dynamically among the threads. The
  // tables are built in bands of cell rows, each band's prefix sums its own,
  // then, by ranges of columns, every band but the first given the sums above
  // it: on one thread one band, a single pass.
  constexpr int kColumnRange = 1024;
  std::vector<WorkItem> cellBands;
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
    const int cellRowCount = tables[t].cellRows;
    tables[t].bandRows = std::max(4, (cellRowCount + 2 * threads - 2) / (2 * threads - 1));
    for (int j = 0; j < cellRowCount; j += tables[t].bandRows) cellBands.push_back({t, j});
    if (tables[t].bandRows < cellRowCount) {
      for (std::size_t e = 0; e < tables[t].RowLength(); e += kColumnRange) {
        columnRanges.push_back({t, static_cast<int>(e)});
      }
    }
    for (int r = 0; r < static_cast<int>(tables[t].rows.size()); r += rowsPerBand) {
      windowRows.push_back({t, r});
    }
  }
  const RejectionRounds rounds{plan, thresholds};
  const int cellBandCount = static_cast<int>(cellBands.size());
  const int columnRangeCount = static_cast<int>(columnRanges.size());
  const int windowRowCount = static_cast<int>(windowRows.size());
  // With neighbourReach, the survivors' rejected neighbours through every
  // round: no threshold is below -infinity, so the kernel adds every round, the
  // same sums in the same order as a window never rejected.
  constexpr std::size_t kCompletionChunk = 256;
  std::vector<std::vector<Completion>> around;
  std::vector<WorkItem> completions;
  const std::vector<double> everyRound(thresholds.size(), -std::numeric_limits<double>::infinity());
  const RejectionRounds throughout{plan, everyRound};
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < cellBandCount; ++i) {
      PhaseTable& table = tables[cellBands[i].table];
      const int first = cellBands[i].index;
      CountCellBand(counter, table, first, std::min(table.cellRows, first + table.bandRows));
    }
#pragma omp for schedule(dynamic, 1)
    for (int i = 0; i < columnRangeCount; ++i) {
      PhaseTable& table = tables[columnRanges[i].table];
      const std::size_t from = static_cast<std::size_t>(columnRanges[i].index);
      AddSumsAbove(table, from, std::min(table.RowLength(), from + kColumnRange));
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
        for (const int c : table.columns)
          windows.push_back(table.Corner(c * step, table.rows[q] * step));
      }
      scores.resize(windows.size());
      rejectedAt.resize(windows.size());
      kernel.run(rounds, {table.counts.get(), table.cells.get(), table.rounds.data(), windows,
                          scores.data(), rejectedAt.data()});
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
    if (neighbourReach > 0) {
#pragma omp single
      {
        around = RejectedAroundSurvivors(result, tables, step, neighbourReach);
        for (std::size_t t = 0; t < around.size(); ++t) {
          for (std::size_t k = 0; k < around[t].size(); k += kCompletionChunk) {
            completions.push_back({t, static_cast<int>(k)});
          }
        }
      }
      const int completionCount = static_cast<int>(completions.size());
#pragma omp for schedule(dynamic, 1)
      for (int i = 0; i < completionCount; ++i) {
        const PhaseTable& table = tables[completions[i].table];
        const std::vector<Completion>& list = around[completions[i].table];
        const std::size_t first = static_cast<std::size_t>(completions[i].index);
        const std::size_t last = std::min(list.size(), first + kCompletionChunk);
        windows.clear();
        for (std::size_t k = first; k < last; ++k) windows.push_back(list[k].corner);
        scores.resize(windows.size());
        rejectedAt.resize(windows.size());
        kernel.run(throughout, {table.counts.get(), table.cells.get(), table.rounds.data(), windows,
                                scores.data(), rejectedAt.data()});
        for (std::size_t k = first; k < last; ++k) {
          result[list[k].scale].full[list[k].at] = scores[k - first];
        }
      }
    }
  }
  return {};
}

}  // namespace trainer
