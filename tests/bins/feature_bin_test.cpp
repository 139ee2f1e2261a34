// Feature values on and around the bin edges fall into the literal bins.
#include "bins/feature_bin.h"

#include <gtest/gtest.h>

#include <cmath>

#include "boost_cases.h"

namespace trainer {

namespace {

TEST(FeatureBinTest, EdgesFallIntoTheLiteralBins) {
  const struct {
    double x;
    int bin;
  } cases[] = {{0.0, 0},      {std::nextafter(1.0 / 16, 0.0), 0},
               {1.0 / 16, 1}, {std::nextafter(0.5, 0.0), 7},
               {0.5, 8},      {15.0 / 16, 15},
               {1.0, 15},     {kJustAboveOne, 15}};
  BinStore store(1 + 1, 3);
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureBin(c.x), c.bin) << c.x;
    EXPECT_EQ(LiteralFeatureBin(c.x), c.bin) << c.x;
    const double row[] = {c.x, 0.0, c.x};
    store.StoreSample(row, 1);
    EXPECT_EQ(TileBin(store, 1, 0), c.bin);
    EXPECT_EQ(TileBin(store, 1, 2), c.bin);
  }
}

}  // namespace

}  // namespace trainer
