// Per-round bookkeeping after the search: the weight update and the training-set
// scores, literal (log and exp per sample; scores recomputed from round 0) beside
// the fast kernels (32 precomputed factors; running scores), over thread counts.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "boost/class_histograms.h"
#include "boost/training_scores.h"
#include "boost/weight_update.h"
#include "reference/boost_reference.h"

namespace trainer {

namespace {

constexpr int kSamples = 11346;
constexpr int kPositives = 1346;

constexpr int kRounds = 1000;

struct History {
  FeatureRows rows;  // column r is the feature chosen in round r
  std::vector<std::vector<std::uint8_t>> bins;
  std::vector<LookupTable> tables;
  std::vector<std::int32_t> selected;
  std::vector<double> weights;
};

History MakeHistory() {
  History h;
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.15);
  h.rows.assign(kSamples, FeatureRow(kRounds));
  h.bins.assign(kRounds, std::vector<std::uint8_t>(kSamples));
  h.weights.assign(kSamples, 1.0 / kSamples);
  for (int r = 0; r < kRounds; ++r) {
    for (int i = 0; i < kSamples; ++i) {
      const double x = std::clamp((i < kPositives ? 0.6 : 0.5) + noise(rng), 0.0, 1.0);
      h.rows[i][r] = x;
      h.bins[r][i] = static_cast<std::uint8_t>(LiteralFeatureBin(x));
    }
    LookupTable table;
    BuildClassHistograms(h.bins[r], h.weights, kPositives, table);
    h.tables.push_back(table);
    h.selected.push_back(r);
  }
  return h;
}

const History& SharedHistory() {
  static const History history = MakeHistory();
  return history;
}

// Both update benchmarks restart from the same weights each iteration (the copy
// is timed in both), so repeated updates cannot drift into subnormal weights.
void BM_UpdateLiteral(benchmark::State& state) {
  const History& round = SharedHistory();
  std::vector<double> weights;
  for (auto _ : state) {
    weights = round.weights;
    LiteralUpdateWeights(round.rows, 0, round.tables[0], kPositives, weights);
    benchmark::DoNotOptimize(weights.data());
  }
}

void BM_UpdateFast(benchmark::State& state) {
  const History& round = SharedHistory();
  const int threads = static_cast<int>(state.range(0));
  std::vector<double> weights;
  for (auto _ : state) {
    weights = round.weights;
    UpdateWeights(round.bins[0], round.tables[0], kPositives, weights, threads);
    benchmark::DoNotOptimize(weights.data());
  }
}

// The literal evaluation of round t costs t + 1 terms per sample.
void BM_ScoresLiteral(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  const History& round = SharedHistory();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        LiteralEvaluate(round.rows, round.selected, round.tables, rounds - 1, kPositives));
  }
}

// One round's term added to the kept scores, then the counts.
void BM_ScoresFast(benchmark::State& state) {
  const History& round = SharedHistory();
  const int threads = static_cast<int>(state.range(0));
  TrainingScores scores(kSamples);
  for (auto _ : state) {
    scores.AddRound(round.bins[0], round.tables[0], threads);
    benchmark::DoNotOptimize(scores.Count(kPositives, threads));
  }
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(omp_get_max_threads());
}

BENCHMARK(BM_UpdateLiteral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateFast)->Apply(ThreadCounts)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScoresLiteral)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoresFast)->Apply(ThreadCounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
