// The fixed layout of the 492 square blocks of a window and the pair order that
// turns two blocks into a feature index. Both are part of the model's contract:
// the feature indices in the model files mean these pairs.
#pragma once

#include "common/constants.h"

namespace trainer {

struct Block {
  int x0;
  int y0;
  int side;
};

// Blocks are ordered by side (8, 16, ..., 64), then top row, then left column.
// Precondition: 0 <= index < kBlockCount.
Block BlockAt(int index);

// Index of the pair (a, b), a < b, in the feature vector.
constexpr int PairFeatureIndex(int a, int b) {
  return a * (2 * kBlockCount - a - 1) / 2 + (b - a - 1);
}

}  // namespace trainer
