// The block shares of one label image for every block position of one cell
// phase, shared by all windows of that phase. A phase (px, py) lays 8 x 8 cells
// from pixel (px, py) on; a window whose origin lies at px + 8 i, py + 8 j has
// every block of its layout on that cell grid, so each block's count in a bin is
// an exact integer sum of cell counts, taken from a prefix table over the cells.
// The share of a bin is that count divided by the block's pixel count s * s, the
// division the extractor makes (every 8-bit label has a bin, so the counts of a
// block always add up to s * s).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/constants.h"
#include "features/cell_grid.h"

namespace trainer {

// Windows whose block masks a lane mask unites (the lanes of a four-wide kernel).
inline constexpr int kLanes = 4;
// The most windows a kernel scores together, one per vector lane: the planes'
// padding holds that many lanes after the last position.
inline constexpr int kMaxLanes = 8;
// Sides 8, 16, ..., 64 by side / 8 - 1.
inline constexpr int kSideCount = 8;
// Pairs of bins in which a store holds roots.
inline constexpr int kRootPairs = (kLabelBins + 1) / 2;
static_assert(2 * kRootPairs <= kCountStride, "the prefix table counts the last pair's partner");

struct PhaseStore {
  int cellColumns = 0;  // whole cells of the phase across the image
  int cellRows = 0;
  // Cells between the block positions of neighbouring lanes.
  int laneStride = 1;
  // Positions per bin plane: the cell grid plus room for kMaxLanes lanes after the last position.
  std::size_t plane = 0;
  // For each side in use: element k * plane + j * cellColumns + i is the share
  // in bin k of the block whose top-left cell is (i, j); 0.0 where the block
  // does not fit and in the padding.
  std::array<std::vector<double>, kSideCount> shares;
  // Where asked for instead of shares, the roots of the same blocks' shares as
  // RootTable gives them, two bins to a pair: element 2 * (k / 2 * plane + p) + k % 2
  // for bin k of the block at position p.
  std::array<std::vector<std::int16_t>, kSideCount> roots;
  // Bit k of masks[s][p] is set when that block's bin k is not 0; laneMasks[s][p]
  // is the union over the lanes' positions p, p + laneStride, ... (with shares only)
  std::array<std::vector<std::uint32_t>, kSideCount> masks;
  std::array<std::vector<std::uint32_t>, kSideCount> laneMasks;
  std::vector<std::int32_t> cellCounts;  // scratch: the prefix table
};

// Label bins of every pixel of an image, row after row.
struct BinImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bins;
};

// What a phase store is filled with besides the masks.
enum class PhaseContents { kShares, kRoots };

// Fills store for the phase (px, py) and the given sides (multiples of 8 up to 64):
// masks, and shares and lane masks or roots (kRoots only where AVX2 runs).
// Precondition: 0 <= px, py < 8; px + 64 <= image.width, py + 128 <= image.height;
// laneStride >= 1; threads >= 1.
void BuildPhaseStore(const BinImage& image, int px, int py, int laneStride,
                     const std::vector<int>& sides, int threads, PhaseStore& store,
                     PhaseContents contents = PhaseContents::kShares);

}  // namespace trainer
