#include "features/histogram_set.h"

namespace trainer {

// Cloned for the widest vectors the CPU has, like BuildHistogramSet, which calls it.
[[gnu::target_clones("avx512f", "avx2", "default")]] void UpdateBinMajor(HistogramSet& set) {
  set.busyBins.fill(0);
  for (int b = 0; b < kBlockCount; ++b) {
    std::uint32_t busy = 0;
    for (int k = 0; k < kLabelBins; ++k) {
      const double share = set.blocks[b][k];
      set.binMajor[k * kBinMajorStride + b] = share;
      busy |= static_cast<std::uint32_t>(share != 0.0) << k;
    }
    set.busyBins[b / kChunkLanes] |= busy;
  }
}

}  // namespace trainer
