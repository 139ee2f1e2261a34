// The search against the literal selection for any thread count and kernel, on
// worked criteria (the kernel the default entry picks), and when criteria are not a number.
#include "boost/weak_search.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <limits>
#include <vector>

#include "boost/class_histograms.h"
#include "boost_cases.h"
#include "tile_kernel_cases.h"

namespace trainer {

namespace {

class WeakSearchCases : public TileKernelCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, WeakSearchCases,
                         testing::Combine(testing::ValuesIn(kCases), AllTileKernels()),
                         CaseAndKernelName);

TEST_P(WeakSearchCases, SearchMatchesLiteralForAnyThreads) {
  const BinStore store = MakeStore(data_.rows);
  const LiteralSelection literal = LiteralSelect(data_.rows, data_.weights, data_.positives);
  if (std::get<0>(GetParam()).values == Values::kTies) {
    ASSERT_EQ(literal.choice.feature, kFirstTieCopy);
  }
  for (int threads : {1, 2, omp_get_max_threads()}) {
    const WeakChoice choice =
        SearchWeakClassifier(store, data_.weights, data_.positives, threads, kernel());
    EXPECT_EQ(choice.feature, literal.choice.feature) << "threads " << threads;
    EXPECT_EQ(Bits(choice.criterion), Bits(literal.choice.criterion)) << "threads " << threads;
  }
  ClassHistogram rebuilt;
  BuildClassHistograms(Column(store, literal.choice.feature), data_.weights, data_.positives,
                       rebuilt);
  ExpectSameBits(rebuilt, literal.histogram);
}

// Criterion 0 (disjoint supports), 0.4 (one shared bin) and 2 (same distribution).
TEST(WeakSearchTest, WorkedCriteriaAndFirstOfEqualWins) {
  // Features: 0 = same distribution, 1 = bins 4 vs 8, 2 = bins 0 vs 15, 3 = copy of 2.
  const int samples = 6;
  const int positives = 3;
  FeatureRows rows(samples);
  for (int i = 0; i < samples; ++i) {
    const bool positive = i < positives;
    rows[i] = {0.5, positive ? 4.5 / 16 : 8.5 / 16, positive ? 0.0 : 1.0, positive ? 0.0 : 1.0};
  }
  const std::vector<double> weights = {0.1, 0.2, 0.3, 0.1, 0.2, 0.3};
  ClassHistogram histogram;
  LiteralBuildClassHistograms(rows, weights, positives, 0, histogram);
  EXPECT_NEAR(2 * LiteralOverlap(histogram), 2.0, 1e-15);
  LiteralBuildClassHistograms(rows, weights, positives, 1, histogram);
  EXPECT_NEAR(2 * LiteralOverlap(histogram), 0.4, 1e-15);
  const BinStore store = MakeStore(rows);
  for (int threads : {1, 2}) {
    const WeakChoice choice = SearchWeakClassifier(store, weights, positives, threads);
    EXPECT_EQ(choice.feature, 2);
    EXPECT_EQ(Bits(choice.criterion), Bits(0.0));
  }
}

class WeakSearchKernels : public TileKernelTest {};

INSTANTIATE_TEST_SUITE_P(Kernels, WeakSearchKernels, AllTileKernels(), TileKernelName);

// A class total that underflows to 0 makes a criterion NaN: such a feature never
// wins, and if every feature is NaN the search keeps feature 0 and 1000.0.
TEST_P(WeakSearchKernels, NotANumberNeverWins) {
  const TileKernel& kernel = GetParam();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Two positives of the smallest weight: in distant bins (features 0 and 2) every
  // smoothed value rounds to 0; in one shared bin (feature 1) they survive the halving.
  const FeatureRows rows = {{0.0, 0.0, 0.0}, {1.0, 0.0, 1.0}, {0.5, 0.2, 0.7}, {0.3, 0.9, 0.1}};
  const std::vector<double> weights = {tiny, tiny, 0.5, 0.5};
  const BinStore store = MakeStore(rows);
  for (int f : {0, 2}) {
    ClassHistogram histogram;
    LiteralBuildClassHistograms(rows, weights, 2, f, histogram);
    ASSERT_TRUE(std::isnan(LiteralOverlap(histogram))) << "feature " << f;
  }
  const LiteralSelection literal = LiteralSelect(rows, weights, 2);
  ASSERT_EQ(literal.choice.feature, 1);
  const std::vector<double> zeroPositives = {0.0, 0.0, 0.5, 0.5};
  for (int threads : {1, 2}) {
    const WeakChoice choice = SearchWeakClassifier(store, weights, 2, threads, kernel);
    EXPECT_EQ(choice.feature, 1);
    EXPECT_EQ(Bits(choice.criterion), Bits(literal.choice.criterion));
    const WeakChoice none = SearchWeakClassifier(store, zeroPositives, 2, threads, kernel);
    EXPECT_EQ(none.feature, 0);
    EXPECT_EQ(none.criterion, 1000.0);
  }
}

}  // namespace

}  // namespace trainer
