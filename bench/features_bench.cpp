// Per-sample cost of the two feature stages, each fast path beside its literal
// twin, on a segmentation-like image: a few regions of one label each.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "features/block_histograms.h"
#include "features/feature_extractor.h"
#include "features/histogram_set.h"
#include "features/pair_features.h"
#include "reference/feature_reference.h"
#include "reference/region_image.h"

namespace trainer {

namespace {

LabelImage SegmentationLikeImage() {
  std::mt19937_64 random(2024);
  return RegionImage(random, 12);
}

const LabelImage kImage = SegmentationLikeImage();

void BM_BlockHistogramsLiteral(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LiteralBlockHistograms(kImage));
}
BENCHMARK(BM_BlockHistogramsLiteral)->Unit(benchmark::kMicrosecond);

void BM_BlockHistogramsFast(benchmark::State& state) {
  auto cells = std::make_unique<CellIntegral>();
  auto set = std::make_unique<HistogramSet>();
  for (auto _ : state) {
    BuildHistogramSet(kImage, *cells, *set);
    benchmark::DoNotOptimize(set->blocks[0]);
  }
}
BENCHMARK(BM_BlockHistogramsFast)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8);

void BM_PairFeaturesLiteral(benchmark::State& state) {
  const std::vector<BlockHistogram> histograms = LiteralBlockHistograms(kImage);
  std::vector<double> features(kFeatureCount);
  for (auto _ : state) {
    LiteralPairFeatures(histograms, features);
    benchmark::DoNotOptimize(features.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PairFeaturesLiteral)->Unit(benchmark::kMicrosecond);

// One pair path on its own, from a set built once.
void RunPairPath(benchmark::State& state, void (*path)(const HistogramSet&, std::span<double>)) {
  const std::vector<BlockHistogram> histograms = LiteralBlockHistograms(kImage);
  auto set = std::make_unique<HistogramSet>();
  for (int b = 0; b < kBlockCount; ++b) set->blocks[b] = histograms[b];
  UpdateBinMajor(*set);
  std::vector<double> features(kFeatureCount);
  for (auto _ : state) {
    path(*set, features);
    benchmark::DoNotOptimize(features.data());
    benchmark::ClobberMemory();
  }
}
// Every pair-feature kernel this CPU runs, as RunPairPath/<kernel>; the others
// are named on standard error.
[[maybe_unused]] const bool kPairKernelsRegistered = [] {
  for (const PairFeatureKernel& kernel : PairFeatureKernels()) {
    if (!kernel.runsHere) {
      std::fprintf(stderr, "skipped RunPairPath/%s: cannot run here\n", kernel.name);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("RunPairPath/") + kernel.name).c_str(), RunPairPath,
                                 kernel.run)
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

// The whole extraction of one sample as the driver runs it, one extractor per
// thread.
void BM_ExtractSampleFast(benchmark::State& state) {
  FeatureExtractor extractor;
  std::vector<double> features(kFeatureCount);
  for (auto _ : state) {
    extractor.Extract(kImage, 0, features);
    benchmark::DoNotOptimize(features.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ExtractSampleFast)->Unit(benchmark::kMicrosecond)->ThreadRange(1, 8);

}  // namespace

}  // namespace trainer

BENCHMARK_MAIN();
