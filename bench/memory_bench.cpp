// The machine's streaming read bandwidth, the ceiling for any pass over the bin
// store: every thread sums its share of a buffer larger than the caches.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kBytes = std::size_t{1} << 30;

void BM_StreamingRead(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  static std::vector<std::uint64_t> buffer = [] {
    std::vector<std::uint64_t> data(kBytes / sizeof(std::uint64_t));
#pragma omp parallel for
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = i;
    return data;
  }();
  for (auto _ : state) {
    std::uint64_t sum = 0;
#pragma omp parallel for num_threads(threads) reduction(+ : sum) schedule(static)
    for (std::size_t i = 0; i < buffer.size(); ++i) sum += buffer[i];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
  state.counters["threads"] = threads;
}

BENCHMARK(BM_StreamingRead)
    ->Arg(1)
    ->Arg(2)
    ->Arg(omp_get_num_procs())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
