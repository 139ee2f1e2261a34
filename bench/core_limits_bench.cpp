// What limits one core's rate when all cores work, with 1, 2 and all threads in
// one run, each thread placed on its own CPU as the trainer places them:
//   BM_AluLoop       chains of dependent one-cycle adds: the clock each core gets;
//   BM_CachedTile    the search's bin scatter (its fastest tile kernel, named in the
//                    label) on a tile in the thread's own cache;
//   BM_StreamingRead a pass over a buffer far larger than the caches: memory.
// Each reports its rate per thread; set against the one-thread figure, a drop in
// the first is frequency (or a shared core), in the second alone the core's
// load/store path, in the third the memory system.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "boost/tile_kernel.h"
#include "common/cpu_count.h"

namespace trainer {

namespace {

constexpr std::int64_t kAluIterations = std::int64_t{1} << 26;
constexpr int kAddsPerIteration = 8;
// 4096 rows of a tile (128 KiB) and their weights: well inside a core's 512 KiB L2.
constexpr int kCachedSamples = 4096;
constexpr int kCachedPasses = 64;
constexpr std::size_t kStreamBytes = std::size_t{1} << 30;

void PerThreadRate(benchmark::State& state, double workPerThread) {
  state.counters["per_thread"] =
      benchmark::Counter(workPerThread, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AluLoop(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    {
      PlaceThisThread();
      std::uint64_t x = 0;
      const std::uint64_t one = 1;
      for (std::int64_t i = 0; i < kAluIterations; ++i) {
        // Eight adds, each waiting for the one before: eight cycles an iteration.
        asm volatile(
            "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
            "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
            : "+r"(x)
            : "r"(one));
      }
      benchmark::DoNotOptimize(x);
    }
  }
  state.SetLabel("per_thread: dependent adds per second (about the clock)");
  PerThreadRate(state, static_cast<double>(kAluIterations) * kAddsPerIteration);
}

// One thread's tile, weights and sums; each thread fills and then uses its own.
struct CachedTile {
  std::vector<std::uint8_t> tile;
  std::vector<double> weights;
  TileSums sums;
};

void BM_CachedTile(benchmark::State& state) {
  const TileKernel& fastest = FastestKernel(TileKernels());
  const int threads = static_cast<int>(state.range(0));
  std::vector<CachedTile> tiles(threads);
#pragma omp parallel num_threads(threads)
  {
    PlaceThisThread();
    CachedTile& own = tiles[omp_get_thread_num()];
    std::mt19937_64 rng(1234 + omp_get_thread_num());
    own.tile.resize(static_cast<std::size_t>(kCachedSamples) * BinStore::kTileBytes);
    for (std::uint8_t& byte : own.tile) byte = static_cast<std::uint8_t>(rng());
    own.weights.assign(kCachedSamples, 1.0 / kCachedSamples);
  }
  for (auto _ : state) {
#pragma omp parallel num_threads(threads)
    {
      PlaceThisThread();
      CachedTile& own = tiles[omp_get_thread_num()];
      for (int pass = 0; pass < kCachedPasses; ++pass) {
        fastest.run(own.tile.data(), own.weights, kCachedSamples / 8, own.sums);
        benchmark::DoNotOptimize(own.sums);
      }
    }
  }
  state.SetLabel(std::string("per_thread: bin increments per second on an L2-resident tile, ") +
                 fastest.name);
  PerThreadRate(state,
                static_cast<double>(kCachedPasses) * kCachedSamples * BinStore::kTileFeatures);
}

void BM_StreamingRead(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  static std::vector<std::uint64_t> buffer = [] {
    std::vector<std::uint64_t> data(kStreamBytes / sizeof(std::uint64_t));
    std::memset(data.data(), 1, kStreamBytes);
    return data;
  }();
  for (auto _ : state) {
    std::uint64_t sum = 0;
#pragma omp parallel num_threads(threads) reduction(+ : sum)
    {
      PlaceThisThread();
#pragma omp for schedule(static)
      for (std::size_t i = 0; i < buffer.size(); ++i) sum += buffer[i];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kStreamBytes);
  state.SetLabel("per_thread: bytes read per second");
  PerThreadRate(state, static_cast<double>(kStreamBytes) / threads);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(2)->Arg(AvailableCpuCount())->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_AluLoop)->Apply(ThreadCounts);
BENCHMARK(BM_CachedTile)->Apply(ThreadCounts);
BENCHMARK(BM_StreamingRead)->Apply(ThreadCounts);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
