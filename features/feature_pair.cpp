#include "features/feature_pair.h"

namespace trainer {

BlockPair FeatureBlocks(int feature) {
  // The pairs of first block a start at PairFeatureIndex(a, a + 1); the last
  // start not past the feature is its first block.
  int a = 0;
  while (a + 1 < kBlockCount - 1 && PairFeatureIndex(a + 1, a + 2) <= feature) ++a;
  return BlockPair{a, a + 1 + (feature - PairFeatureIndex(a, a + 1))};
}

}  // namespace trainer
