// Block histograms of a label image by way of 8x8 cells. Every block is a union
// of whole cells, so its count in a bin is an exact integer sum of cell counts,
// taken here from a prefix table over the 16 x 8 cells; from those counts on,
// each histogram is formed exactly as from a per-pixel integral histogram.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"
#include "common/types.h"
#include "features/cell_grid.h"
#include "features/histogram_set.h"

namespace trainer {

// Scratch of one extraction: entry cy * (kCellColumns + 1) + cx counts, per
// bin, the pixels (x, y) with x < 8 cx and y < 8 cy.
struct CellIntegral {
  alignas(64) std::array<std::array<std::int32_t, kCountStride>,
                         (kCellRows + 1) * (kCellColumns + 1)> counts;
};

// Overwrites all of set from image, using cells as scratch.
// Precondition: every label lies in kLowestBinnedLabel .. kHighestBinnedLabel.
void BuildHistogramSet(const LabelImage& image, CellIntegral& cells, HistogramSet& set);

}  // namespace trainer
