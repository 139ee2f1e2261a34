// The detector on a generated 1920 x 1080 scene at step 8 (27,960 windows) with
// a 1000-round model (with its fastest kernel and with each; and on a scene of plain regions),
// beside the scorer's path for the same windows: each window extracted in full and scored by
// WindowScorer, from its label image and from its sample text. The full paths run on an even spread
// of the scene's windows and report their time per window and extrapolated to the whole scene. The
// model is synthesised (1000 random features with random tables) unless
// DETECT_BENCH_MODEL names a training run's working directory. The rejecting
// scorer runs with the trace DETECT_BENCH_TRACE names (for that model), at one
// scale and at 1, 0.8, 0.64, 0.512, with each of its kernels.
// DETECT_BENCH_SCENE=FILE.pgm times that 8-bit scene instead of the generated
// one (the scene a comparison with another detector runs on, say).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "common/cpu_count.h"
#include "detect/rejecting_scores.h"
#include "detect/rejection_trace.h"
#include "detect/scene_scores.h"
#include "detect_fixtures.h"
#include "features/cell_grid.h"
#include "features/feature_extractor.h"
#include "imaging/gray_image.h"
#include "model/model_loader.h"
#include "samples/sample_reader.h"
#include "samples/scene_generator.h"
#include "samples/window_grid.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace {

constexpr int kStep = 8;
constexpr int kRounds = 1000;
// Windows of the scene the full paths run on.
constexpr int kSampledWindows = 480;

struct Setup {
  GrayImage scene;
  GrayImage regionScene;  // rectangles of one label each, no pixel noise
  Model model;
  ModelPlan plan;
  std::vector<WindowOrigin> origins;  // every window of the scene
  RejectionTrace trace;               // empty without DETECT_BENCH_TRACE
};

const Setup& TheSetup() {
  static const Setup setup = [] {
    std::mt19937_64 random(2026);
    Setup s;
    // People of three sizes in a background of the negative samples' kind.
    s.scene = GenerateScene(2026, 1920, 1080, 40, {0.8, 1.0, 1.25}).image;
    if (const char* path = std::getenv("DETECT_BENCH_SCENE")) {
      const Status read = ReadGrayImage(path, s.scene);
      if (!read.ok()) {
        std::fprintf(stderr, "detect_bench: %s\n", read.message().c_str());
        std::exit(1);
      }
    }
    s.regionScene = RectangleScene(random, 1920, 1080, 2500, 160, 6);
    // DETECT_BENCH_MODEL=DIR times the model a training run left in DIR instead.
    if (const char* dir = std::getenv("DETECT_BENCH_MODEL")) {
      const Status loaded = LoadModel(dir, kAllRounds, s.model);
      if (!loaded.ok()) {
        std::fprintf(stderr, "detect_bench: %s\n", loaded.message().c_str());
        std::exit(1);
      }
    } else {
      s.model = RandomDetectModel(random, kRounds);
    }
    s.plan = PlanModel(s.model);
    if (const char* path = std::getenv("DETECT_BENCH_TRACE")) {
      const Status read = ReadRejectionTrace(path, s.trace);
      if (!read.ok() || s.trace.thresholds.size() != s.model.features.size()) {
        std::fprintf(stderr, "detect_bench: %s: %s\n", path,
                     read.ok() ? "not a trace of the model's rounds" : read.message().c_str());
        std::exit(1);
      }
    }
    if (!WindowOrigins(s.scene, kStep, s.origins).ok()) std::abort();
    return s;
  }();
  return setup;
}

void SetWindowCounters(benchmark::State& state, std::int64_t windowsPerIteration) {
  const double windows = static_cast<double>(windowsPerIteration);
  state.counters["windows"] = windows;
  state.counters["s_per_window"] = benchmark::Counter(
      windows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Detect(benchmark::State& state, const GrayImage& scene, const WindowScoringKernel& kernel,
            int threads) {
  const Setup& setup = TheSetup();
  if (!kernel.runsHere) {
    state.SkipWithError("the kernel cannot run on this CPU");
    return;
  }
  const std::vector<double> scales{1.0};
  WindowScoringScratch scratch;
  for (auto _ : state) {
    const std::vector<ScaleScores> scores =
        ScoreScene(setup.plan, scene, scales, kStep, threads, scratch, kernel);
    benchmark::DoNotOptimize(scores.data());
  }
  state.SetLabel(kernel.name);
  SetWindowCounters(state, static_cast<std::int64_t>(setup.origins.size()));
}

void Detect(benchmark::State& state, const GrayImage& scene) {
  Detect(state, scene, FastestKernel(WindowScoringKernels()), static_cast<int>(state.range(0)));
}

// The generated scene: most blocks hold many label bins, from the pixel noise.
void BM_DetectScene(benchmark::State& state) {
  Detect(state, TheSetup().scene);
}
// Blocks of one to a few bins, as in segmentation output.
void BM_DetectRegionScene(benchmark::State& state) {
  Detect(state, TheSetup().regionScene);
}

// The generated scene with each kernel: range(0) its index in
// WindowScoringKernels(), range(1) threads.
void BM_DetectSceneKernel(benchmark::State& state) {
  Detect(state, TheSetup().scene, WindowScoringKernels()[state.range(0)],
         static_cast<int>(state.range(1)));
}

void DetectArguments(benchmark::internal::Benchmark* bench) {
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(WindowScoringKernels().size()); ++k) {
    bench->Args({k, 1});
    if (AvailableCpuCount() > 1) bench->Args({k, AvailableCpuCount()});
  }
  bench->ArgNames({"kernel", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

// range(0): the kernel's index in RejectingKernels(); range(1): threads;
// range(2): how many of the scales 1, 0.8, 0.64, 0.512.
void BM_RejectScene(benchmark::State& state) {
  const Setup& setup = TheSetup();
  if (setup.trace.thresholds.empty()) {
    state.SkipWithError("DETECT_BENCH_TRACE names no trace");
    return;
  }
  const RejectingKernel& kernel = RejectingKernels()[state.range(0)];
  if (!kernel.runsHere) {
    state.SkipWithError("the kernel cannot run on this CPU");
    return;
  }
  const int threads = static_cast<int>(state.range(1));
  const std::vector<double> all{1.0, 0.8, 0.64, 0.512};
  const std::vector<double> scales(all.begin(), all.begin() + state.range(2));
  std::int64_t windows = 0;
  std::int64_t living = 0;
  for (auto _ : state) {
    std::vector<ScaleScores> scores;
    if (!ScoreSceneRejecting(setup.plan, setup.trace.thresholds, setup.scene, scales, kStep,
                             threads, scores, 0, kernel)
             .ok()) {
      state.SkipWithError("the trace does not fit the model");
      return;
    }
    benchmark::DoNotOptimize(scores.data());
    windows = 0;
    living = 0;
    for (const ScaleScores& entry : scores) {
      windows += static_cast<std::int64_t>(entry.scores.size());
      for (const std::int32_t at : entry.rejectedAt) {
        living += at == 0 ? static_cast<std::int64_t>(setup.trace.thresholds.size()) : at;
      }
    }
  }
  state.SetLabel(kernel.name);
  SetWindowCounters(state, windows);
  state.counters["mean_rounds"] = static_cast<double>(living) / static_cast<double>(windows);
}

void RejectArguments(benchmark::internal::Benchmark* bench) {
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(RejectingKernels().size()); ++k) {
    for (const std::int64_t scales : {1, 4}) {
      bench->Args({k, 1, scales});
      if (AvailableCpuCount() > 1) bench->Args({k, AvailableCpuCount(), scales});
    }
  }
  bench->ArgNames({"kernel", "threads", "scales"})->UseRealTime()->Unit(benchmark::kMillisecond);
}

void CutWindow(const GrayImage& scene, WindowOrigin origin, LabelImage& window) {
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      window[y * kImageWidth + x] =
          scene.pixels[std::size_t(origin.y + y) * scene.width + origin.x + x];
    }
  }
}

// fromText: the window goes through its sample text and the sample parser first.
void FullPath(benchmark::State& state, bool fromText) {
  const Setup& setup = TheSetup();
  const int threads = static_cast<int>(state.range(0));
  const WindowScorer scorer(setup.model);
  const std::size_t spacing = setup.origins.size() / kSampledWindows;
  std::vector<double> scores(kSampledWindows);
  struct Worker {
    FeatureExtractor extractor;
    std::vector<double> features = std::vector<double>(kFeatureCount);
    SampleUpdate update;
    LabelImage window{};
  };
  std::vector<Worker> workers(threads);
  for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4)
    for (int w = 0; w < kSampledWindows; ++w) {
      Worker& worker = workers[omp_get_thread_num()];
      const WindowOrigin origin = setup.origins[w * spacing];
      if (fromText) {
        const std::string text = SampleText(setup.scene, origin);
        if (!ParseSampleText(text, worker.update).ok()) std::abort();
        worker.update.ApplyTo(worker.window);
      } else {
        CutWindow(setup.scene, origin, worker.window);
      }
      worker.extractor.Extract(worker.window, 0, worker.features);
      scores[w] = scorer.Score(worker.features);
    }
    benchmark::DoNotOptimize(scores.data());
  }
  SetWindowCounters(state, kSampledWindows);
}

// The scene's 135 rows of 240 cells counted by each kernel of
// CellCountKernels(), range(0) its index: the rejecting scorer's first step.
void BM_CountCells(benchmark::State& state) {
  const CellCountKernel& kernel = CellCountKernels()[state.range(0)];
  if (!kernel.runsHere) {
    state.SkipWithError("the kernel cannot run on this CPU");
    return;
  }
  const GrayImage& scene = TheSetup().scene;
  const int cells = scene.width / kCellSide;
  std::vector<std::uint16_t> row(std::size_t(cells + 1) * kCountStride);
  for (auto _ : state) {
    for (int y = 0; y + kCellSide <= scene.height; y += kCellSide) {
      kernel.run(scene, 0, y, cells, row.data());
      benchmark::DoNotOptimize(row.data());
    }
  }
  state.SetLabel(kernel.name);
}

void CountArguments(benchmark::internal::Benchmark* bench) {
  for (std::int64_t k = 0; k < static_cast<std::int64_t>(CellCountKernels().size()); ++k) {
    bench->Arg(k);
  }
  bench->ArgNames({"kernel"})->Unit(benchmark::kMillisecond);
}

void BM_FullExtraction(benchmark::State& state) {
  FullPath(state, false);
}
void BM_FullExtractionFromText(benchmark::State& state) {
  FullPath(state, true);
}

void ThreadCounts(benchmark::internal::Benchmark* bench) {
  bench->Arg(1);
  if (AvailableCpuCount() > 1) bench->Arg(AvailableCpuCount());
  bench->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DetectScene)->Apply(ThreadCounts);
BENCHMARK(BM_DetectSceneKernel)->Apply(DetectArguments);
BENCHMARK(BM_DetectRegionScene)->Apply(ThreadCounts);
BENCHMARK(BM_RejectScene)->Apply(RejectArguments);
BENCHMARK(BM_CountCells)->Apply(CountArguments);
BENCHMARK(BM_FullExtraction)->Apply(ThreadCounts);
BENCHMARK(BM_FullExtractionFromText)->Apply(ThreadCounts);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
