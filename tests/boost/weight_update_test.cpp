// The weight update (and, on a large set, the running scores beside it) against
// the literal stages for any thread count.
#include "boost/weight_update.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "boost/training_scores.h"
#include "boost_cases.h"

namespace trainer {

namespace {

// Checks that reweighting the samples from a binned column and a class histogram gives the same
// bits as the literal update working on the raw rows. Both update a weight vector in place, so
// each run starts from its own copy of the data set's weights. The second test adds the running
// scores on a set big enough to be divided among threads.
class WeightUpdateCases : public BoostCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, WeightUpdateCases, testing::ValuesIn(kCases), CaseName);

TEST_P(WeightUpdateCases, WeightUpdateMatchesLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int threads : {1, 2, omp_get_max_threads()}) {
    // With one feature, feature 0 is simply run twice, since there is no column 1.
    for (int f : {0, data_.rows[0].size() > 1 ? 1 : 0}) {
      ClassHistogram histogram;
      LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, histogram);
      histogram.bins[5] = {0.25, 0.25};  // confidence exactly 0
      // Neither class has weight in this bin; both updates must still agree on its samples.
      histogram.bins[6] = {0.0, 0.0};
      std::vector<double> expected = data_.weights;
      LiteralUpdateWeights(data_.rows, f, histogram, data_.positives, expected);
      std::vector<double> actual = data_.weights;
      UpdateWeights(Column(store, f), histogram, data_.positives, actual, threads);
      ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(double)), 0)
          << "threads " << threads << " feature " << f;
    }
  }
}

// Passes long enough to be split over threads give the same weights and counts.
TEST(ElementwisePassesTest, LargeSetsMatchLiteralOnAnyThreads) {
  // The odd sample count cannot be split evenly between two threads.
  const Case large{"Large", 300001, 20001, 1, Values::kEdges, Weights::kOrdersOfMagnitude};
  const Dataset d = MakeDataset(large, 99);
  const BinStore store = MakeStore(d.rows);
  const std::vector<std::uint8_t> bins = Column(store, 0);
  LookupTable table;
  LiteralBuildClassHistograms(d.rows, d.weights, d.positives, 0, table);
  std::vector<double> expected = d.weights;
  LiteralUpdateWeights(d.rows, 0, table, d.positives, expected);
  const DetectionCounts counts = LiteralEvaluate(d.rows, {0}, {table}, 0, d.positives);
  for (int threads : {1, 2, omp_get_max_threads()}) {
    std::vector<double> actual = d.weights;
    UpdateWeights(bins, table, d.positives, actual, threads);
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(double)), 0);
    // Scores accumulate over rounds, so each thread count needs a new object.
    TrainingScores scores(store.sampleCount());
    scores.AddRound(bins, table, threads);
    const DetectionCounts actualCounts = scores.Count(d.positives, threads);
    EXPECT_EQ(actualCounts.truePositives, counts.truePositives);
    EXPECT_EQ(actualCounts.falsePositives, counts.falsePositives);
  }
}

}  // namespace

}  // namespace trainer
