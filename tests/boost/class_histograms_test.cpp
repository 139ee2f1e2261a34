// Class histograms and their overlap against the literal stages, bit for bit, and
// against values worked out by hand.
#include "boost/class_histograms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "boost_cases.h"

namespace trainer {

namespace {

class ClassHistogramCases : public BoostCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, ClassHistogramCases, testing::ValuesIn(kCases), CaseName);

TEST_P(ClassHistogramCases, ClassHistogramsMatchLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int f = 0; f < store.featureCount(); ++f) {
    ClassHistogram expected;
    LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, expected);
    ClassHistogram actual;
    BuildClassHistograms(Column(store, f), data_.weights, data_.positives, actual);
    ExpectSameBits(actual, expected);
    ASSERT_EQ(Bits(Overlap(actual)), Bits(LiteralOverlap(expected))) << "feature " << f;
  }
}

// One class entirely in bin k: the normalised smoothed values of that class,
// worked out by hand; the negatives, all in bin 8, spread evenly over bins 6 .. 10.
TEST(ClassHistogramsTest, SingleBinClassesSmoothAsWorkedOut) {
  const struct {
    int bin;
    std::vector<double> values;  // positive class, bins 0..15
    double overlap;              // the sum of sqrt(pos * 0.2) over bins 6 .. 10
  } cases[] = {
      {0, {10 / 19.0, 5 / 19.0, 4 / 19.0}, 0.0},
      {1, {10 / 23.0, 5 / 23.0, 4 / 23.0, 4 / 23.0}, 0.0},
      {2, {0, 5 / 17.0, 4 / 17.0, 4 / 17.0, 4 / 17.0}, 0.0},
      {3, {0, 5 / 21.0, 4 / 21.0, 4 / 21.0, 4 / 21.0, 4 / 21.0}, 0.0},
      {7, {0, 0, 0, 0, 0, 0.2, 0.2, 0.2, 0.2, 0.2}, 0.8},
      {15, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4 / 19.0, 5 / 19.0, 10 / 19.0}, 0.0},
  };
  for (const auto& c : cases) {
    // Positives all in bin c.bin with weights of very different sizes; negatives in bin 8.
    const std::vector<std::uint8_t> bins = {static_cast<std::uint8_t>(c.bin),
                                            static_cast<std::uint8_t>(c.bin), 8, 8, 8};
    const std::vector<double> weights = {1e-300, 0.75, 0.5, 0.25, 1.0};
    ClassHistogram histogram;
    BuildClassHistograms(bins, weights, 2, histogram);
    for (int b = 0; b < kFeatureBins; ++b) {
      const double expected = b < static_cast<int>(c.values.size()) ? c.values[b] : 0.0;
      EXPECT_NEAR(histogram.bins[b].pos, expected, 1e-15) << "class bin " << c.bin << " bin " << b;
      const double negative = b >= 6 && b <= 10 ? 0.2 : 0.0;
      EXPECT_NEAR(histogram.bins[b].neg, negative, 1e-15) << "class bin " << c.bin << " bin " << b;
    }
    EXPECT_NEAR(Overlap(histogram), c.overlap, 1e-15) << "class bin " << c.bin;
  }
}

}  // namespace

}  // namespace trainer
