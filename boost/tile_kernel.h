// The per-tile work of the weak-classifier search: weighted bin sums of a tile's
// features, and from them each feature's criterion. Every accumulator gives the
// same bits: every bin's sum is formed from 0.0 in ascending sample order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "bins/bin_store.h"
#include "common/constants.h"
#include "common/kernel_list.h"

namespace trainer {

// Bin sums laid out [feature][bin], so that one feature's 16 sums are adjacent and
// an unrolled scatter reaches them at a fixed offset plus bin * 8 bytes.
struct TileSums {
  static constexpr int kSize = BinStore::kTileFeatures * kFeatureBins;
  alignas(64) std::array<double, kSize> pos;
  alignas(64) std::array<double, kSize> neg;
};

// The accumulators, each a kernel of TileKernels().
// tile: sampleCount * BinStore::kTileBytes bytes in BinStore's tile layout, with
// sampleCount == weights.size(). Samples below positiveCount add to pos, the rest to neg.
void AccumulateTileReference(const std::uint8_t* tile, std::span<const double> weights,
                             int positiveCount, TileSums& sums);

#if defined(__x86_64__)
// Widens eight bins at a time with BMI2 and adds from memory with AVX encodings;
// runs only where its TileKernels() entry says runsHere.
void AccumulateTileBmi2(const std::uint8_t* tile, std::span<const double> weights,
                        int positiveCount, TileSums& sums);
#endif

using TileKernel = Kernel<void(const std::uint8_t* tile, std::span<const double> weights,
                               int positiveCount, TileSums& sums)>;

// The reference, then "fast_bmi2" on x86-64.
std::span<const TileKernel> TileKernels();

// TileCriteria's working space, 24 KiB: too much for a worker thread's stack,
// whose size is the OpenMP runtime's to choose (OMP_STACKSIZE may make it 16 KiB).
struct CriteriaScratch {
  using ClassLanes = std::array<std::array<double, BinStore::kTileFeatures>, kFeatureBins>;
  ClassLanes neg;
  ClassLanes pos;
  ClassLanes unsmoothed;
};

// criteria[f] = 2 * Overlap of the class histograms that BuildClassHistograms makes
// from the sums of tile feature f, bit for bit; computed for all features at once.
void TileCriteria(const TileSums& sums, std::array<double, BinStore::kTileFeatures>& criteria,
                  CriteriaScratch& scratch);

}  // namespace trainer
