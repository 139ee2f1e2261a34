#include "detect/phase_store.h"

#include <immintrin.h>

#include <algorithm>

#include "detect/block_shares.h"
#include "features/cell_grid.h"

namespace trainer {

namespace {

// The prefix table: entry (cy * (cellColumns + 1) + cx) * kCountStride + k counts
// the pixels of bin k in the cells left of column cx and above row cy.
void CountCells(const BinImage& image, int px, int py, int threads, PhaseStore& store) {
  const int columns = store.cellColumns;
  const int stride = columns + 1;
  const std::size_t rowLength = std::size_t(stride) * kCountStride;
  store.cellCounts.resize(rowLength * (store.cellRows + 1));
  std::int32_t* counts = store.cellCounts.data();
  std::fill(counts, counts + rowLength, 0);
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int j = 0; j < store.cellRows; ++j) {
    std::int32_t* row = counts + std::size_t(j + 1) * rowLength;
    std::fill(row, row + rowLength, 0);
    for (int y = py + j * kCellSide; y < py + (j + 1) * kCellSide; ++y) {
      const std::uint8_t* bins = image.bins.data() + std::size_t(y) * image.width + px;
      for (int x = 0; x < columns * kCellSide; ++x) {
        ++row[(x / kCellSide + 1) * kCountStride + bins[x]];
      }
    }
    // Running sums along the row: integer and exact.
    for (int cx = 2; cx <= columns; ++cx) {
      for (int k = 0; k < kCountStride; ++k) {
        row[cx * kCountStride + k] += row[(cx - 1) * kCountStride + k];
      }
    }
  }
  // Down the columns, row after row; the element ranges are independent.
  constexpr std::size_t kRange = 1024;
#pragma omp parallel for num_threads(threads) schedule(static)
  for (std::size_t from = 0; from < rowLength; from += kRange) {
    const std::size_t to = std::min(rowLength, from + kRange);
    for (int cy = 2; cy <= store.cellRows; ++cy) {
      std::int32_t* row = counts + std::size_t(cy) * rowLength;
      const std::int32_t* above = row - rowLength;
      for (std::size_t e = from; e < to; ++e) row[e] += above[e];
    }
  }
}

// Shares and masks of one row of block positions of one side.
void FillSharesRow(int side, int j, PhaseStore& store) {
  const int n = side / kCellSide;
  const int s = n - 1;
  const int columns = store.cellColumns;
  const int stride = columns + 1;
  const std::size_t plane = store.plane;
  double* shares = store.shares[s].data();
  std::uint32_t* masks = store.masks[s].data() + std::size_t(j) * columns;
  const std::int32_t* counts = store.cellCounts.data();
  const std::vector<double>& table = ShareTable(side);
  for (int i = 0; i < columns; ++i) {
    const std::size_t position = std::size_t(j) * columns + i;
    std::uint32_t mask = 0;
    if (i + n <= columns && j + n <= store.cellRows) {
      const std::int32_t* c00 = counts + (std::size_t(j) * stride + i) * kCountStride;
      const std::int32_t* c10 = c00 + n * kCountStride;
      const std::int32_t* c01 = c00 + std::size_t(n) * stride * kCountStride;
      const std::int32_t* c11 = c01 + n * kCountStride;
      for (int k = 0; k < kLabelBins; ++k) {
        const std::int32_t count = c11[k] - c01[k] - c10[k] + c00[k];
        shares[k * plane + position] = table[count];
        mask |= static_cast<std::uint32_t>(count != 0) << k;
      }
    } else {
      for (int k = 0; k < kLabelBins; ++k) shares[k * plane + position] = 0.0;
    }
    masks[i] = mask;
  }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] __m256i LoadEight(const std::int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Roots and masks of one row of block positions of one side: eight bins'
// counts to a vector, their roots gathered from RootTable, and each pair of
// bins' roots stored as one 32-bit word (the low half the even bin's).
[[gnu::target("avx2")]] void FillRootsRow(int side, int j, PhaseStore& store) {
  static_assert(kCountStride == 32, "a cell's counts are four vectors of eight");
  const int n = side / kCellSide;
  const int s = n - 1;
  const int columns = store.cellColumns;
  const int stride = columns + 1;
  const std::size_t plane = store.plane;
  auto* pairs = reinterpret_cast<std::int32_t*>(store.roots[s].data());
  std::uint32_t* masks = store.masks[s].data() + std::size_t(j) * columns;
  const std::int32_t* counts = store.cellCounts.data();
  const std::int32_t* table = RootTable(side).data();
  // The low dword of each quadword, to the low half.
  const __m256i lowDwords = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  for (int i = 0; i < columns; ++i) {
    const std::size_t position = std::size_t(j) * columns + i;
    if (i + n > columns || j + n > store.cellRows) {
      for (int k = 0; k < kRootPairs; ++k) pairs[k * plane + position] = 0;
      masks[i] = 0;
      continue;
    }
    const std::int32_t* c00 = counts + (std::size_t(j) * stride + i) * kCountStride;
    const std::int32_t* c10 = c00 + n * kCountStride;
    const std::int32_t* c01 = c00 + std::size_t(n) * stride * kCountStride;
    const std::int32_t* c11 = c01 + n * kCountStride;
    std::uint32_t mask = 0;
    for (int q = 0; q < 4; ++q) {
      const int k = 8 * q;
      const __m256i count =
          _mm256_add_epi32(_mm256_sub_epi32(LoadEight(c11 + k), LoadEight(c01 + k)),
                           _mm256_sub_epi32(LoadEight(c00 + k), LoadEight(c10 + k)));
      const __m256i zero = _mm256_cmpeq_epi32(count, _mm256_setzero_si256());
      mask |= (~static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(zero))) & 0xffu)
              << k;
      const __m256i roots = _mm256_i32gather_epi32(table, count, 4);
      const __m256i words = _mm256_permutevar8x32_epi32(
          _mm256_or_si256(roots, _mm256_srli_epi64(roots, 16)), lowDwords);
      alignas(16) std::int32_t four[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(four), _mm256_castsi256_si128(words));
      for (int p = 0; p < 4 && k / 2 + p < kRootPairs; ++p) {
        pairs[(k / 2 + p) * plane + position] = four[p];
      }
    }
    masks[i] = mask;
  }
}
#endif

// A lane mask takes the lanes within the row only: the windows of a chunk lie
// in one row, and a lane past the row's end is never a window.
void FillLaneMasks(int side, int j, PhaseStore& store) {
  const int s = side / kCellSide - 1;
  const int columns = store.cellColumns;
  const std::uint32_t* masks = store.masks[s].data() + std::size_t(j) * columns;
  std::uint32_t* laneMasks = store.laneMasks[s].data() + std::size_t(j) * columns;
  for (int i = 0; i < columns; ++i) {
    std::uint32_t mask = 0;
    for (int q = i; q < columns && q < i + kLanes * store.laneStride; q += store.laneStride) {
      mask |= masks[q];
    }
    laneMasks[i] = mask;
  }
}

void FillSides(const std::vector<int>& sides, int threads, PhaseContents contents,
               PhaseStore& store) {
  const std::size_t plane = store.plane;
  const std::size_t used = std::size_t(store.cellColumns) * store.cellRows;
  for (const int side : sides) {
    const int s = side / kCellSide - 1;
    store.masks[s].resize(plane);
    // The padding after the last position.
    std::fill(store.masks[s].begin() + used, store.masks[s].end(), 0);
    if (contents == PhaseContents::kShares) {
      store.shares[s].resize(plane * kLabelBins);
      store.laneMasks[s].resize(plane);
      std::fill(store.laneMasks[s].begin() + used, store.laneMasks[s].end(), 0);
      for (int k = 0; k < kLabelBins; ++k) {
        std::fill_n(store.shares[s].begin() + k * plane + used, plane - used, 0.0);
      }
    } else {
      store.roots[s].resize(2 * plane * kRootPairs);
      for (int k = 0; k < kRootPairs; ++k) {
        std::fill_n(store.roots[s].begin() + 2 * (k * plane + used), 2 * (plane - used),
                    std::int16_t{0});
      }
    }
  }
  const int rows = store.cellRows;
  const int tasks = static_cast<int>(sides.size()) * rows;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4)
  for (int task = 0; task < tasks; ++task) {
    const int side = sides[task / rows];
    const int j = task % rows;
    if (contents == PhaseContents::kShares) {
      FillSharesRow(side, j, store);
      FillLaneMasks(side, j, store);
    } else {
#if defined(__x86_64__)
      FillRootsRow(side, j, store);
#endif
    }
  }
}

}  // namespace

void BuildPhaseStore(const BinImage& image, int px, int py, int laneStride,
                     const std::vector<int>& sides, int threads, PhaseStore& store,
                     PhaseContents contents) {
  store.cellColumns = (image.width - px) / kCellSide;
  store.cellRows = (image.height - py) / kCellSide;
  store.laneStride = laneStride;
  store.plane = std::size_t(store.cellColumns) * store.cellRows + kMaxLanes * laneStride;
  CountCells(image, px, py, threads, store);
  FillSides(sides, threads, contents, store);
}

}  // namespace trainer
