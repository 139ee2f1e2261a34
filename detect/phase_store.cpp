#include "detect/phase_store.h"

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

// Shares or counts, and masks, of one row of block positions of one side.
template <PhaseContents kContents>
void FillRow(int side, int j, PhaseStore& store) {
  const int n = side / kCellSide;
  const int s = n - 1;
  const int columns = store.cellColumns;
  const int stride = columns + 1;
  const std::size_t plane = store.plane;
  double* shares = kContents == PhaseContents::kShares ? store.shares[s].data() : nullptr;
  std::uint16_t* blockCounts =
      kContents == PhaseContents::kCounts ? store.counts[s].data() : nullptr;
  std::uint32_t* masks = store.masks[s].data() + std::size_t(j) * columns;
  const std::int32_t* counts = store.cellCounts.data();
  const std::vector<double>& table = ShareTable(side);
  const auto put = [&](int k, std::size_t position, std::int32_t count) {
    if constexpr (kContents == PhaseContents::kShares) {
      shares[k * plane + position] = table[count];
    } else {
      blockCounts[k * plane + position] = static_cast<std::uint16_t>(count);
    }
  };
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
        put(k, position, count);
        mask |= static_cast<std::uint32_t>(count != 0) << k;
      }
    } else {
      for (int k = 0; k < kLabelBins; ++k) put(k, position, 0);
    }
    masks[i] = mask;
  }
}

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
      store.counts[s].resize(plane * kLabelBins);
      for (int k = 0; k < kLabelBins; ++k) {
        std::fill_n(store.counts[s].begin() + k * plane + used, plane - used, std::uint16_t{0});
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
      FillRow<PhaseContents::kShares>(side, j, store);
      FillLaneMasks(side, j, store);
    } else {
      FillRow<PhaseContents::kCounts>(side, j, store);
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
