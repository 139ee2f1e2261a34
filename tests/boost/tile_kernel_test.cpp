// Every tile accumulator's sums and the tile criteria against the literal stages, bit for bit.
#include "boost/tile_kernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "tile_kernel_cases.h"

namespace trainer {

namespace {

// Runs each tile kernel that can run here on the tiles of every case and holds its raw class sums
// to the first kernel's, then to the literal stages fed from the unbinned rows. The criteria made
// from those sums are checked last, so a failure shows whether the accumulation or a later step
// went wrong.
class TileKernelCases : public TileKernelCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, TileKernelCases,
                         testing::Combine(testing::ValuesIn(kCases), AllTileKernels()),
                         CaseAndKernelName);

TEST_P(TileKernelCases, SumsAndCriteriaMatchLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int t = 0; t < store.tileCount(); ++t) {
    TileSums sums;
    kernel().run(store.Tile(t), data_.weights, data_.positives, sums);
    // The whole tile, padding slots of the last one included, as the reference leaves it.
    TileSums reference;
    TileKernels().front().run(store.Tile(t), data_.weights, data_.positives, reference);
    ASSERT_EQ(std::memcmp(sums.pos.data(), reference.pos.data(), sizeof(sums.pos)), 0);
    ASSERT_EQ(std::memcmp(sums.neg.data(), reference.neg.data(), sizeof(sums.neg)), 0);
    std::array<double, BinStore::kTileFeatures> criteria;
    CriteriaScratch scratch;
    // The sums are compared with the literal ones after this call, so it must leave them
    // unchanged.
    TileCriteria(sums, criteria, scratch);
    for (int k = 0; k < BinStore::kTileFeatures; ++k) {
      const int f = t * BinStore::kTileFeatures + k;
      // Padding slots have no column in the rows to compare with.
      if (f >= store.featureCount()) break;
      ClassHistogram literal;
      LiteralAccumulateClassHistograms(data_.rows, data_.weights, data_.positives, f, literal);
      for (int b = 0; b < kFeatureBins; ++b) {
        ASSERT_EQ(Bits(sums.pos[k * kFeatureBins + b]), Bits(literal.bins[b].pos))
            << "feature " << f << " bin " << b;
        ASSERT_EQ(Bits(sums.neg[k * kFeatureBins + b]), Bits(literal.bins[b].neg))
            << "feature " << f << " bin " << b;
      }
      // Finishing changes the literal histogram in place, so the raw sums have to be compared
      // before this line.
      LiteralFinishClassHistograms(literal);
      ASSERT_EQ(Bits(criteria[k]), Bits(2 * LiteralOverlap(literal))) << "feature " << f;
    }
  }
}

}  // namespace

}  // namespace trainer
