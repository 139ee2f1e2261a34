// The bin store keeps every bin of every case, and preparing a sample clears only it.
#include "bins/bin_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boost_cases.h"

namespace trainer {

namespace {

class BinStoreCases : public BoostCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, BinStoreCases, testing::ValuesIn(kCases), CaseName);

TEST_P(BinStoreCases, StoreKeepsEveryBin) {
  const BinStore store = MakeStore(data_.rows);
  for (int f = 0; f < store.featureCount(); ++f) {
    const std::vector<std::uint8_t> column = Column(store, f);
    for (int i = 0; i < store.sampleCount(); ++i) {
      const int expected = LiteralFeatureBin(data_.rows[i][f]);
      ASSERT_EQ(TileBin(store, i, f), expected) << "sample " << i << " feature " << f;
      ASSERT_EQ(column[i], expected);
    }
  }
  // Nibbles past the last feature read as bin 0.
  for (int i = 0; i < store.sampleCount(); ++i) {
    for (int f = store.featureCount(); f < store.tileCount() * BinStore::kTileFeatures; ++f) {
      ASSERT_EQ(TileBin(store, i, f), 0) << "sample " << i << " feature " << f;
    }
  }
}

TEST(BinStoreTest, PrepareSampleZeroesOnlyThatSample) {
  BinStore store(3, 130);
  const std::vector<double> ones(130, 1.0);
  for (int i = 0; i < 3; ++i) store.StoreSample(ones, i);
  store.PrepareSample(1);
  for (int f = 0; f < 130; ++f) {
    EXPECT_EQ(TileBin(store, 0, f), 15);
    EXPECT_EQ(TileBin(store, 1, f), 0);
    EXPECT_EQ(TileBin(store, 2, f), 15);
  }
}

}  // namespace

}  // namespace trainer
