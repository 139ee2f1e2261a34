// Which two blocks a feature index compares: the inverse of PairFeatureIndex.
#pragma once

#include "features/block_layout.h"

namespace trainer {

struct BlockPair {
  int a;  // a < b
  int b;
};

// Precondition: 0 <= feature < kFeatureCount.
BlockPair FeatureBlocks(int feature);

}  // namespace trainer
