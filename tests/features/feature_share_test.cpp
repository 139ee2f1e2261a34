// The pieces that split the features over processes: the tile shares cover every
// feature once, in order, on tile boundaries; and a range of pair features has the
// bits of the same features in the full vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bins/bin_store.h"
#include "boost/round_exchange.h"
#include "common/constants.h"
#include "features/block_histograms.h"
#include "features/block_layout.h"
#include "features/feature_extractor.h"
#include "features/pair_features.h"

namespace trainer {

namespace {

TEST(TileShare, SharesCoverAllFeaturesInOrderOnTileBoundaries) {
  constexpr int kTile = BinStore::kTileFeatures;
  for (const int features : {kFeatureCount, kTile, 130, 1}) {
    for (const int parts : {1, 2, 3, 7}) {
      int next = 0;
      int smallest = features;
      int largest = 0;
      for (int part = 0; part < parts; ++part) {
        const FeatureRange share = TileShare(part, parts, features, kTile);
        EXPECT_EQ(share.first, next) << features << " " << parts << " " << part;
        EXPECT_EQ(share.first % kTile, 0);
        next += share.count;
        smallest = std::min(smallest, share.count);
        largest = std::max(largest, share.count);
      }
      EXPECT_EQ(next, features);
      if (features >= parts * kTile) {
        EXPECT_LE(largest - smallest, kTile);
      }
    }
  }
}

// Label images that stress the pair kernels differently: many labels per block,
// and large single-label regions, where most shares are 0.0 or exactly 1.0.
enum class Image { kNoisy, kRegions };

const char* ImageName(Image image) {
  return image == Image::kNoisy ? "noisy" : "regions";
}

void PrintTo(Image image, std::ostream* os) {
  *os << ImageName(image);
}

class PairFeatureRangeTest : public ::testing::TestWithParam<Image> {
 protected:
  void SetUp() override {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> label(0, 40);
    for (int i = 0; i < kImageWidth * kImageHeight; ++i) {
      const int x = i % kImageWidth;
      const int y = i / kImageWidth;
      image_[i] = GetParam() == Image::kNoisy ? label(random) : (y < 40 ? 0 : x < 24 ? 255 : 128);
    }
    // The full vector from the pair stage's own entry point.
    auto cells = std::make_unique<CellIntegral>();
    auto set = std::make_unique<HistogramSet>();
    BuildHistogramSet(image_, *cells, *set);
    full_.resize(kFeatureCount);
    PairFeatures(*set, full_);
  }

  void ExpectRangeMatches(int first, int count) {
    std::vector<double> part(count, -1.0);
    extractor_.Extract(image_, first, part);
    EXPECT_EQ(std::memcmp(part.data(), full_.data() + first, count * sizeof(double)), 0)
        << first << " + " << count;
  }

  LabelImage image_{};
  FeatureExtractor extractor_;
  std::vector<double> full_;
};

TEST_P(PairFeatureRangeTest, RangesCutThroughRowsGiveTheFullVectorsBits) {
  const int lastRow = PairFeatureIndex(kBlockCount - 2, kBlockCount - 1);
  struct Range {
    int first;
    int count;
  };
  for (const Range range :
       {Range{0, kFeatureCount}, Range{0, 1}, Range{1, 489}, Range{PairFeatureIndex(3, 4), 491 - 3},
        Range{490, 2}, Range{PairFeatureIndex(7, 100), 5000}, Range{lastRow, 1},
        Range{kFeatureCount - 1000, 1000}, Range{40256, 40256}}) {
    ExpectRangeMatches(range.first, range.count);
  }
  std::mt19937 random(3);
  for (int i = 0; i < 20; ++i) {
    const int first = std::uniform_int_distribution<int>(0, kFeatureCount - 1)(random);
    const int count = std::uniform_int_distribution<int>(1, kFeatureCount - first)(random);
    ExpectRangeMatches(first, count);
  }
  for (int part = 0; part < 3; ++part) {
    const FeatureRange share = TileShare(part, 3, kFeatureCount, BinStore::kTileFeatures);
    ExpectRangeMatches(share.first, share.count);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, PairFeatureRangeTest,
                         ::testing::Values(Image::kNoisy, Image::kRegions),
                         [](const auto& info) { return std::string(ImageName(info.param)); });

}  // namespace

}  // namespace trainer
