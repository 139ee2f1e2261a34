// The running scores count detections as the literal evaluation does, round after round.
#include "boost/training_scores.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstdint>
#include <vector>

#include "boost_cases.h"

namespace trainer {

namespace {

// Plays six boosting rounds and keeps a running score per sample, adding one feature's table each
// round. After each round the detection counts must equal those of the literal evaluation, which
// gets all features and tables chosen so far. The reweighted samples feed the next round's table.
class TrainingScoresCases : public BoostCaseTest {};

INSTANTIATE_TEST_SUITE_P(Cases, TrainingScoresCases, testing::ValuesIn(kCases), CaseName);

TEST_P(TrainingScoresCases, RunningScoresCountAsLiteralEvaluation) {
  const BinStore store = MakeStore(data_.rows);
  const int features = store.featureCount();
  for (int threads : {1, 2, omp_get_max_threads()}) {
    TrainingScores scores(store.sampleCount());
    std::vector<std::int32_t> selected;
    std::vector<LookupTable> tables;
    std::vector<double> weights = data_.weights;
    for (int round = 0; round < 6; ++round) {
      // Steps through the features without searching: 63 features give 0, 37, 11, 48, 22, 59, and
      // a single feature is chosen every round.
      const int f = (round * 37) % features;
      LookupTable table;
      LiteralBuildClassHistograms(data_.rows, weights, data_.positives, f, table);
      if (round == 2) table.bins[3] = {0.125, 0.125};  // a bin that contributes exactly 0
      selected.push_back(f);
      tables.push_back(table);
      scores.AddRound(Column(store, f), table, threads);
      // Must follow the table's construction, which needs the weights from before this round.
      LiteralUpdateWeights(data_.rows, f, table, data_.positives, weights);
      const DetectionCounts expected =
          LiteralEvaluate(data_.rows, selected, tables, round, data_.positives);
      const DetectionCounts actual = scores.Count(data_.positives, threads);
      EXPECT_EQ(actual.truePositives, expected.truePositives) << "round " << round;
      EXPECT_EQ(actual.falsePositives, expected.falsePositives) << "round " << round;
    }
  }
}

}  // namespace

}  // namespace trainer
