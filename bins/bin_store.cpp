#include "bins/bin_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "bins/feature_bin.h"

namespace trainer {

namespace {

// The size of a transparent huge page on x86-64. A tile pass touches each 4 KiB
// page of the store once per round; on 2 MiB pages the whole store needs a few
// hundred TLB entries instead of a hundred and sixty thousand.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

// Maps whole huge pages at a huge-page boundary and asks for them to be backed by
// huge pages before any is touched, which is when the kernel decides. The kernel
// may refuse (transparent huge pages off, or none free): the mapping then stays
// on ordinary pages with the same contents, so the refusal is not an error.
BinStore::Region BinStore::Region::Reserve(std::size_t bytes) {
  const std::size_t length =
      std::max<std::size_t>(1, (bytes + kHugePage - 1) / kHugePage) * kHugePage;
  // One huge page more than needed, so that an aligned start lies inside it;
  // the unaligned head and the tail are given back at once.
  const std::size_t mapped = length + kHugePage;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) munmap(p, aligned - start);
  const std::size_t tail = start + mapped - (aligned + length);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  auto* data = reinterpret_cast<std::uint8_t*>(aligned);
  madvise(data, length, MADV_HUGEPAGE);
  return Region(data, length);
}

BinStore::Region::~Region() {
  if (data_ != nullptr) munmap(data_, length_);
}

BinStore::Region::Region(Region&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(other.length_) {}

BinStore::BinStore(int sampleCount, int featureCount)
    : sampleCount_(sampleCount),
      featureCount_(featureCount),
      tileCount_((featureCount + kTileFeatures - 1) / kTileFeatures),
      region_(Region::Reserve(TileOffset(tileCount_))) {}

void BinStore::PrepareSample(int sample) {
  for (int t = 0; t < tileCount_; ++t) {
    std::memset(region_.data() + TileOffset(t) + static_cast<std::size_t>(sample) * kTileBytes, 0,
                kTileBytes);
  }
}

void BinStore::StoreSample(std::span<const double> features, int sample) {
  for (int t = 0; t < tileCount_; ++t) {
    std::uint8_t* row =
        region_.data() + TileOffset(t) + static_cast<std::size_t>(sample) * kTileBytes;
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

void BinStore::ReadColumn(int feature, std::span<std::uint8_t> out) const {
  const std::uint8_t* column = Tile(feature / kTileFeatures) + (feature % kTileFeatures) / 2;
  const int shift = 4 * (feature % 2);
  for (int i = 0; i < sampleCount_; ++i) {
    out[i] = (column[static_cast<std::size_t>(i) * kTileBytes] >> shift) & 0x0F;
  }
}

}  // namespace trainer
