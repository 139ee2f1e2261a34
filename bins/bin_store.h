// The training set as feature bins: 4 bits per (sample, feature) instead of a
// double. Every stage of boosting reads a feature value only through its
// FeatureBin, so storing the bin loses nothing the training can observe.
//
// Layout: features are grouped in tiles of kTileFeatures. A tile holds, for every
// sample in ascending order, kTileBytes bytes: the bins of the tile's features,
// feature 2j in the low nibble of byte j and feature 2j+1 in its high nibble.
// One tile is thus one contiguous block that a per-feature pass streams through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace trainer {

class BinStore {
 public:
  static constexpr int kTileFeatures = 64;
  static constexpr int kTileBytes = kTileFeatures / 2;

  // Reserves address space for sampleCount x featureCount bins, on transparent huge
  // pages where the kernel grants them; no page is touched yet. Throws
  // std::bad_alloc when the space cannot be reserved.
  // Precondition: sampleCount >= 1, featureCount >= 1.
  BinStore(int sampleCount, int featureCount);

  int sampleCount() const { return sampleCount_; }
  int featureCount() const { return featureCount_; }
  int tileCount() const { return tileCount_; }

  // Makes the sample's share of every tile ready (zeroed, memory committed).
  void PrepareSample(int sample);

  // Quantises features[0 .. featureCount) into the sample's bins (all of its bytes,
  // so PrepareSample is not needed first). Precondition: features.size() >=
  // featureCount and every value is >= 0 and below 2^27.
  void StoreSample(std::span<const double> features, int sample);

  // The bins of one feature for all samples, in sample order; out.size() == sampleCount.
  void ReadColumn(int feature, std::span<std::uint8_t> out) const;

  // sampleCount * kTileBytes bytes; unused nibbles of the last tile hold bin 0.
  const std::uint8_t* Tile(int tile) const { return region_.data() + TileOffset(tile); }

 private:
  std::size_t TileOffset(int tile) const {
    return static_cast<std::size_t>(tile) * sampleCount_ * kTileBytes;
  }

  // Anonymous memory on 2 MiB boundaries, released as a whole.
  class Region {
   public:
    // Throws std::bad_alloc when the address space cannot be had.
    static Region Reserve(std::size_t bytes);
    Region(Region&& other) noexcept;
    Region& operator=(Region&&) = delete;
    ~Region();
    std::uint8_t* data() const { return data_; }

   private:
    Region(std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}
    std::uint8_t* data_;
    std::size_t length_;
  };

  int sampleCount_;
  int featureCount_;
  int tileCount_;
  Region region_;
};

}  // namespace trainer
