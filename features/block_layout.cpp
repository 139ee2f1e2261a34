#include "features/block_layout.h"

#include <array>

namespace trainer {

namespace {

constexpr int kGrid = 8;
constexpr int kLargestSide = 64;

constexpr int LeftsPerRow(int side) {
  return (kImageWidth - side) / kGrid + 1;
}
constexpr int RowsOfTops(int side) {
  return (kImageHeight - side) / kGrid + 1;
}

// The blocks counted side by side from the window size are the kBlockCount that
// the feature count and every feature index assume.
constexpr int LayoutBlockCount() {
  int count = 0;
  for (int side = kGrid; side <= kLargestSide; side += kGrid) {
    count += RowsOfTops(side) * LeftsPerRow(side);
  }
  return count;
}

constexpr Block Locate(int index) {
  int side = kGrid;
  // Every side before the largest is skipped whole; what is left of the index
  // then lies within the blocks of the current side.
  while (side < kLargestSide && index >= LeftsPerRow(side) * RowsOfTops(side)) {
    index -= LeftsPerRow(side) * RowsOfTops(side);
    side += kGrid;
  }
  const int lefts = LeftsPerRow(side);
  return Block{kGrid * (index % lefts), kGrid * (index / lefts), side};
}

// Located once at compile time: extraction asks for every block of every sample.
constexpr std::array<Block, kBlockCount> kBlocks = [] {
  std::array<Block, kBlockCount> blocks{};
  for (int b = 0; b < kBlockCount; ++b) blocks[b] = Locate(b);
  return blocks;
}();

}  // namespace

static_assert(LayoutBlockCount() == kBlockCount);

Block BlockAt(int index) {
  return kBlocks[index];
}

}  // namespace trainer
