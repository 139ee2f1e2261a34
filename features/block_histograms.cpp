#include "features/block_histograms.h"

#include "features/block_layout.h"
#include "features/label_bin.h"

namespace trainer {

namespace {

constexpr int kCellStride = kCellColumns + 1;

// Marks each pixel in the cell one row and one column down from its own, so that
// row 0 and column 0 stay zero for the prefix sums. The pixels are visited with
// the cell rows innermost: consecutive increments then go to different cells
// rather than queueing on one count, and counting does not depend on order.
void CountCells(const LabelImage& image, CellIntegral& cells) {
  for (auto& cell : cells.counts) cell.fill(0);
  for (int yInCell = 0; yInCell < kCellSide; ++yInCell) {
    for (int x = 0; x < kImageWidth; ++x) {
      for (int cy = 0; cy < kCellRows; ++cy) {
        const std::int32_t label = image[(cy * kCellSide + yInCell) * kImageWidth + x];
        const int bin = LabelBin(label);
        ++cells.counts[(cy + 1) * kCellStride + x / kCellSide + 1][bin];
      }
    }
  }
}

// Running sums along each row, then down each column: integer and exact.
void IntegrateCells(CellIntegral& cells) {
  for (int cy = 1; cy <= kCellRows; ++cy) {
    for (int cx = 2; cx <= kCellColumns; ++cx) {
      auto& cell = cells.counts[cy * kCellStride + cx];
      const auto& left = cells.counts[cy * kCellStride + cx - 1];
      for (int k = 0; k < kCountStride; ++k) cell[k] += left[k];
    }
  }
  for (int cy = 2; cy <= kCellRows; ++cy) {
    for (int cx = 1; cx <= kCellColumns; ++cx) {
      auto& cell = cells.counts[cy * kCellStride + cx];
      const auto& above = cells.counts[(cy - 1) * kCellStride + cx];
      for (int k = 0; k < kCountStride; ++k) cell[k] += above[k];
    }
  }
}

// The histogram's elements are the counts as doubles, each divided (not
// multiplied by a reciprocal) by their sum. That sum, taken bin by bin from 0.0
// in doubles, only ever adds integers far below 2^53 and so equals the integer
// total of the counts exactly; the total is taken in integers.
void FormHistograms(const CellIntegral& cells, HistogramSet& set) {
  for (int b = 0; b < kBlockCount; ++b) {
    const Block block = BlockAt(b);
    const int cx0 = block.x0 / kCellSide;
    const int cy0 = block.y0 / kCellSide;
    const int cx1 = cx0 + block.side / kCellSide;
    const int cy1 = cy0 + block.side / kCellSide;
    const auto& c11 = cells.counts[cy1 * kCellStride + cx1];
    const auto& c01 = cells.counts[cy1 * kCellStride + cx0];
    const auto& c10 = cells.counts[cy0 * kCellStride + cx1];
    const auto& c00 = cells.counts[cy0 * kCellStride + cx0];
    std::array<std::int32_t, kCountStride> count;
    for (int k = 0; k < kCountStride; ++k) count[k] = c11[k] - c01[k] - c10[k] + c00[k];
    std::int32_t total = 0;
    for (int k = 0; k < kLabelBins; ++k) total += count[k];
    const double sum = static_cast<double>(total);
    BlockHistogram& histogram = set.blocks[b];
    for (int k = 0; k < kLabelBins; ++k) histogram[k] = static_cast<double>(count[k]) / sum;
  }
}

}  // namespace

// Cloned for the widest vectors the CPU has, since the build targets any x86-64:
// every element is computed as the scalar code computes it, so each clone gives
// the same bits. Flattened, so that the steps above are compiled into each clone.
[[gnu::flatten, gnu::target_clones("avx512f", "avx2", "default")]] void BuildHistogramSet(
    const LabelImage& image, CellIntegral& cells, HistogramSet& set) {
  CountCells(image, cells);
  IntegrateCells(cells);
  FormHistograms(cells, set);
  UpdateBinMajor(set);
}

}  // namespace trainer
