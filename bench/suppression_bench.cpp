// Non-maximum suppression of 10^5 detections, the indexed one beside the plain
// one that compares every candidate with every kept detection: windows of one
// pixel step at three scales over a scene, scores with ties, at the limits
// detect is run with (1 keeps nearly every window, 0.5 is the default).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "detect/suppression.h"
#include "reference/suppression_reference.h"

namespace trainer {

namespace {

// 100,000 windows: 64 x 128 at scales 1.25, 1 and 0.8, step 1, as detect reports them.
const std::vector<Detection>& Detections() {
  static const std::vector<Detection> detections = [] {
    std::mt19937_64 random(2027);
    std::uniform_int_distribution<int> score(0, 999);
    std::vector<Detection> all;
    for (const double f : {1.25, 1.0, 0.8}) {
      for (int y = 0; y + 128 <= int(260 * f) && all.size() < 100000; ++y) {
        for (int x = 0; x + 64 <= int(560 * f) && all.size() < 100000; ++x) {
          all.push_back({{x / f, y / f, 64 / f, 128 / f}, score(random) * 0.25, f});
        }
      }
    }
    return all;
  }();
  return detections;
}

void BM_Indexed(benchmark::State& state) {
  const double limit = state.range(0) / 100.0;
  std::size_t kept = 0;
  for (auto _ : state) kept = SuppressNonMaxima(Detections(), limit).size();
  state.counters["detections"] = double(Detections().size());
  state.counters["kept"] = double(kept);
}

void BM_Plain(benchmark::State& state) {
  const double limit = state.range(0) / 100.0;
  std::size_t kept = 0;
  for (auto _ : state) kept = SuppressNonMaximaPlainly(Detections(), limit).size();
  state.counters["detections"] = double(Detections().size());
  state.counters["kept"] = double(kept);
}

BENCHMARK(BM_Indexed)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Plain)->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
