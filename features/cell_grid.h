// The 8 x 8 pixel cells that every block of the layout is a union of, so that a
// block's count in a bin is an exact integer sum of cell counts. Extraction lays
// the cells over a window; the detector over a whole scene, from each phase.
#pragma once

#include "common/constants.h"

namespace trainer {

inline constexpr int kCellSide = 8;
// The cells of one 64 x 128 window.
inline constexpr int kCellColumns = kImageWidth / kCellSide;
inline constexpr int kCellRows = kImageHeight / kCellSide;
// Counts per cell padded from 25 bins to whole vectors of 32-bit integers.
inline constexpr int kCountStride = 32;
static_assert(kCountStride >= kLabelBins, "a cell holds a count for every label bin");

}  // namespace trainer
