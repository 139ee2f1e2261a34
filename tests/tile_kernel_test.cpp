// Both tile accumulators and the tile criteria against the literal stages, bit for bit.
#include "boost/tile_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "boost_cases.h"

namespace {

class TileKernelCases : public BoostCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, TileKernelCases, testing::ValuesIn(kCases), CaseName);

TEST_P(TileKernelCases, TileAccumulatorsAndCriteriaMatchLiteral) {
  const BinStore store = MakeStore(data_.rows);
  // Every tile is compared whole, including the slots of the last tile that may lie past the final
  // feature.
  for (int t = 0; t < store.tileCount(); ++t) {
    TileSums plain;
    TileSums tuned;
    AccumulateTilePlain(store.Tile(t), data_.weights, data_.positives, plain);
    AccumulateTileTuned(store.Tile(t), data_.weights, data_.positives, tuned);
    // Comparing bytes is stricter than ==: it tells 0.0 from -0.0.
    ASSERT_EQ(std::memcmp(plain.pos.data(), tuned.pos.data(), sizeof(plain.pos)), 0);
    ASSERT_EQ(std::memcmp(plain.neg.data(), tuned.neg.data(), sizeof(plain.neg)), 0);
    std::array<double, BinStore::kTileFeatures> criteria;
    CriteriaScratch scratch;
    TileCriteria(tuned, criteria, scratch);
    for (int k = 0; k < BinStore::kTileFeatures; ++k) {
      const int f = t * BinStore::kTileFeatures + k;
      // Tile t starts at feature t * kTileFeatures, so in the last tile k can run past the final
      // feature, which has no literal counterpart.
      if (f >= store.featureCount()) break;
      ClassHistogram literal;
      LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, literal);
      // A criterion is twice the overlap; doubling a double only changes its exponent, so the bits
      // can still match exactly.
      ASSERT_EQ(Bits(criteria[k]), Bits(2 * LiteralOverlap(literal))) << "feature " << f;
    }
  }
}

}  // namespace
