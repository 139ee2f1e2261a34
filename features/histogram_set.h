// The 492 block histograms of one image, held in two layouts: block-major for
// reading one block's bins, bin-major so that one bin of consecutive blocks is
// contiguous for the vectorised pair stage. The bin-major copy also records,
// for each chunk of 8 consecutive blocks, the bins in which any of them has a
// nonzero share.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"
#include "common/types.h"

namespace trainer {

// Blocks per chunk: one 512-bit vector of doubles.
inline constexpr int kChunkLanes = 8;
inline constexpr int kChunkCount = (kBlockCount + kChunkLanes - 1) / kChunkLanes;

// Lanes per bin in the bin-major layout: whole chunks (and so whole 64-byte
// lines) covering every block, and not a multiple of 4 KiB, so that one block's
// bins do not all fall into the same cache set.
inline constexpr int kBinMajorStride = 520;
static_assert(kBinMajorStride % kChunkLanes == 0 && kBinMajorStride >= kChunkCount * kChunkLanes);

struct HistogramSet {
  std::array<BlockHistogram, kBlockCount> blocks;
  // Element k * kBinMajorStride + b is bin k of block b. Lanes from kBlockCount
  // on stay 0.0 for the life of the set.
  alignas(64) std::array<double, kLabelBins * kBinMajorStride> binMajor{};
  // Bit k of busyBins[c] is set when some block of chunk c (blocks 8c .. 8c + 7)
  // has a nonzero share in bin k.
  std::array<std::uint32_t, kChunkCount> busyBins;
};

// Rewrites the bin-major copy and the busy bins of each chunk from the block-major histograms.
void UpdateBinMajor(HistogramSet& set);

}  // namespace trainer
