// The whole extraction of the set at the build's sample root, at its
// configured sizes (read, parse, block histograms, pair features, store), as
// the trainer runs it. scripts/ensure_sample_set.sh generates the default set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bins/bin_store.h"
#include "common/constants.h"
#include "driver/extraction.h"
#include "driver/trainer_console.h"
#include "samples/sample_layout.h"

namespace trainer {

namespace {

constexpr int kPositives = POSITIVE_COUNT;
constexpr int kNegatives = NEGATIVE_COUNT;

void BM_ExtractTrainingSet(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  if (!std::filesystem::exists(SamplePath(SAMPLE_ROOT, kPositives + kNegatives - 1, kPositives))) {
    state.SkipWithError("no sample set at " SAMPLE_ROOT);
    return;
  }
  const int devNull = open("/dev/null", O_WRONLY);
  Console console(devNull);
  TrainerConsole observer(console);
  for (auto _ : state) {
    state.PauseTiming();
    BinStore store(kPositives + kNegatives, kFeatureCount);
    PrepareBinStore(store, observer);
    state.ResumeTiming();
    const ExtractionConfig config{
        .sampleRoot = SAMPLE_ROOT,
        .sizes = {.positiveCount = kPositives, .negativeCount = kNegatives, .rounds = 1},
        .features = {.first = 0, .count = kFeatureCount},
        .threads = threads};
    if (const Status extracted = ExtractTrainingSet(config, observer, store); !extracted.ok()) {
      state.SkipWithError(extracted.message().c_str());
    }
  }
  close(devNull);
  state.counters["threads"] = threads;
}

BENCHMARK(BM_ExtractTrainingSet)
    ->Arg(1)
    ->Arg(2)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
