// One search round at full size: the literal per-feature pass on doubles (timed
// on a subset of columns, reported per full round), and the tiled search with
// each tile kernel as BM_Search/<kernel>, over thread counts, its threads placed
// as the trainer places them and its store on huge pages as the trainer's.
// BM_Tile/<kernel> times one kernel's scatter alone on one cache-resident tile: a
// change in what the inner loop compiles to shows there first. Kernels this CPU
// cannot run are named on standard error and not registered.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "boost/tile_kernel.h"
#include "boost/weak_search.h"
#include "common/constants.h"
#include "common/cpu_count.h"
#include "reference/boost_reference.h"

namespace trainer {

namespace {

constexpr int kSamples = 11346;
constexpr int kPositives = 1346;
constexpr int kLiteralFeatures = 256;

std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double Uniform(std::uint64_t key) {
  return static_cast<double>(Mix(key) >> 11) * 0x1.0p-53;
}

// Pair similarities cluster per feature, with a small class-dependent shift.
double FeatureValue(int sample, int feature) {
  const std::uint64_t f = static_cast<std::uint64_t>(feature) << 32;
  const double mean = 0.2 + 0.75 * Uniform(f ^ 1);
  const double spread = 0.02 + 0.2 * Uniform(f ^ 2);
  const double shift = sample < kPositives ? 0.1 * (Uniform(f ^ 3) - 0.5) : 0.0;
  const std::uint64_t s = f ^ (static_cast<std::uint64_t>(sample) << 2);
  const double noise = Uniform(s) + Uniform(s ^ 1) + Uniform(s ^ 2) - 1.5;
  return std::clamp(mean + shift + spread * 2.0 * noise, 0.0, 1.0);
}

// Weights over about six orders of magnitude, summing to 1.
std::vector<double> Weights() {
  std::vector<double> weights(kSamples);
  double total = 0.0;
  for (int i = 0; i < kSamples; ++i) {
    weights[i] = std::pow(10.0, -6.0 * Uniform(0xABCDEF00ULL + i));
    total += weights[i];
  }
  for (double& w : weights) w /= total;
  return weights;
}

const BinStore& FullStore() {
  static const BinStore* store = [] {
    auto* s = new BinStore(kSamples, kFeatureCount);
#pragma omp parallel
    {
      std::vector<double> row(kFeatureCount);
#pragma omp for schedule(dynamic, 64)
      for (int i = 0; i < kSamples; ++i) {
        for (int f = 0; f < kFeatureCount; ++f) row[f] = FeatureValue(i, f);
        s->PrepareSample(i);
        s->StoreSample(row, i);
      }
    }
    return s;
  }();
  return *store;
}

const std::vector<double>& SharedWeights() {
  static const std::vector<double> weights = Weights();
  return weights;
}

// The literal design: one separately allocated row of all 120786 doubles per
// sample, searched column by column. Only a band of columns is filled (so only
// their pages are committed) and searched; the round time is extrapolated.
void BM_SearchLiteralPerFullRound(benchmark::State& state) {
  FeatureRows rows(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    rows[i].resize(kFeatureCount);
    for (int f = 0; f < kLiteralFeatures; ++f) rows[i][f] = FeatureValue(i, f);
  }
  const std::vector<double>& weights = SharedWeights();
  for (auto _ : state) {
    benchmark::DoNotOptimize(LiteralSelect(rows, weights, kPositives, kLiteralFeatures));
  }
  state.SetLabel("literal, 1 thread, timed on 256 full-width columns, extrapolated");
  state.counters["full_round_s"] = benchmark::Counter(
      static_cast<double>(kLiteralFeatures) / kFeatureCount,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void SearchRound(benchmark::State& state, const TileKernel* kernel) {
  const BinStore& store = FullStore();
  const std::vector<double>& weights = SharedWeights();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(SearchWeakClassifier(store, weights, kPositives, threads, *kernel));
  }
  state.counters["increments_per_thread"] =
      benchmark::Counter(static_cast<double>(kSamples) * kFeatureCount / threads,
                         benchmark::Counter::kIsIterationInvariantRate);
}

void TileRound(benchmark::State& state, const TileKernel* kernel) {
  const BinStore& store = FullStore();
  const std::vector<double>& weights = SharedWeights();
  TileSums sums;
  std::array<double, BinStore::kTileFeatures> criteria;
  CriteriaScratch scratch;
  for (auto _ : state) {
    kernel->run(store.Tile(7), weights, kPositives, sums);
    TileCriteria(sums, criteria, scratch);
    benchmark::DoNotOptimize(criteria);
  }
  state.SetItemsProcessed(state.iterations() * kSamples * BinStore::kTileFeatures);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(AvailableCpuCount());
}

BENCHMARK(BM_SearchLiteralPerFullRound)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kSearchRegistered = [] {
  for (const TileKernel& kernel : TileKernels()) {
    if (!kernel.runsHere) {
      std::fprintf(stderr, "skipped BM_Search/%s and BM_Tile/%s: cannot run here\n", kernel.name,
                   kernel.name);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("BM_Search/") + kernel.name).c_str(), SearchRound,
                                 &kernel)
        ->Apply(ThreadCounts)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("BM_Tile/") + kernel.name).c_str(), TileRound,
                                 &kernel)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
