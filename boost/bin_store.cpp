#include "boost/bin_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/feature_bin.h"

namespace {

constexpr std::size_t kAlignment = 64;

std::uint8_t* AllocateUncommitted(std::size_t bytes) {
  // aligned_alloc wants a multiple of the alignment; the storage is left
  // uninitialised so that the pages are committed only as samples are prepared.
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  void* p = std::aligned_alloc(kAlignment, rounded == 0 ? kAlignment : rounded);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

void BinStore::FreeAligned::operator()(std::uint8_t* p) const {
  std::free(p);
}

BinStore::BinStore(int sampleCount, int featureCount)
    : sampleCount_(sampleCount),
      featureCount_(featureCount),
      tileCount_((featureCount + kTileFeatures - 1) / kTileFeatures),
      data_(AllocateUncommitted(TileOffset(tileCount_))) {}

void BinStore::PrepareSample(int sample) {
  for (int t = 0; t < tileCount_; ++t) {
    std::memset(data_.get() + TileOffset(t) + static_cast<std::size_t>(sample) * kTileBytes, 0,
                kTileBytes);
  }
}

void BinStore::StoreSample(std::span<const double> features, int sample) {
  for (int t = 0; t < tileCount_; ++t) {
    std::uint8_t* row = data_.get() + TileOffset(t) + static_cast<std::size_t>(sample) * kTileBytes;
    const int first = t * kTileFeatures;
    const int count = std::min(kTileFeatures, featureCount_ - first);
    std::uint8_t packed[kTileBytes] = {};
    for (int k = 0; k < count; ++k) {
      const auto bin = static_cast<std::uint8_t>(FeatureBin(features[first + k]));
      packed[k / 2] |= static_cast<std::uint8_t>(bin << (4 * (k % 2)));
    }
    std::memcpy(row, packed, kTileBytes);
  }
}

int BinStore::Bin(int sample, int feature) const {
  const std::uint8_t byte = Tile(
      feature /
      kTileFeatures)[static_cast<std::size_t>(sample) * kTileBytes + (feature % kTileFeatures) / 2];
  return (byte >> (4 * (feature % 2))) & 0x0F;
}

void BinStore::ReadColumn(int feature, std::span<std::uint8_t> out) const {
  const std::uint8_t* column = Tile(feature / kTileFeatures) + (feature % kTileFeatures) / 2;
  const int shift = 4 * (feature % 2);
  for (int i = 0; i < sampleCount_; ++i) {
    out[i] = (column[static_cast<std::size_t>(i) * kTileBytes] >> shift) & 0x0F;
  }
}
