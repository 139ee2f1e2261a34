// The scorer's kernels beside their literal twins: staged scores of a window
// over 1000 rounds, and the area under the ROC curve of a training-set-sized set.
#include <benchmark/benchmark.h>

#include <random>

#include "reference/literal_scoring.h"
#include "scoring/roc.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace {

constexpr int kRounds = 1000;

Model BenchModel() {
  std::mt19937_64 random(1);
  std::uniform_int_distribution<int> feature(0, kFeatureCount - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Model model;
  for (int r = 0; r < kRounds; ++r) {
    model.features.push_back(feature(random));
    LookupTable table;
    for (BinPair& bin : table.bins) bin = {unit(random), unit(random)};
    model.tables.push_back(table);
  }
  return model;
}

std::vector<double> BenchFeatures() {
  std::mt19937_64 random(2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> features(kFeatureCount);
  for (double& x : features) x = unit(random);
  return features;
}

void BM_StagedScoresLiteral(benchmark::State& state) {
  const Model model = BenchModel();
  const std::vector<double> features = BenchFeatures();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LiteralStagedScores(features, model.features, model.tables));
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_StagedScoresLiteral);

void BM_StagedScoresFast(benchmark::State& state) {
  const Model model = BenchModel();
  const std::vector<double> features = BenchFeatures();
  const WindowScorer scorer(model);
  std::vector<double> staged(kRounds);
  for (auto _ : state) {
    scorer.StagedScores(features, staged);
    benchmark::DoNotOptimize(staged.data());
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_StagedScoresFast);

std::vector<double> BenchScores() {
  std::mt19937_64 random(3);
  std::normal_distribution<double> score(0.0, 4.0);
  std::vector<double> scores(1346 + 10000);
  for (double& s : scores) s = score(random);
  return scores;
}

void BM_AucLiteral(benchmark::State& state) {
  const std::vector<double> scores = BenchScores();
  for (auto _ : state) benchmark::DoNotOptimize(LiteralAuc(scores, 1346));
}
BENCHMARK(BM_AucLiteral)->Unit(benchmark::kMillisecond);

void BM_AucFast(benchmark::State& state) {
  const std::vector<double> scores = BenchScores();
  for (auto _ : state) benchmark::DoNotOptimize(AreaUnderRoc(scores, 1346));
}
BENCHMARK(BM_AucFast)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
