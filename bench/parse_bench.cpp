// Reading one sample file of 8192 "x y label" lines: the fscanf("%d %d %d") loop
// the format is defined by, beside every parser kernel from memory
// (ParseMemory/<kernel>), and fscanf beside the sample reader (which runs the
// fastest kernel) from a file on tmpfs. Single-threaded, as the driver reads its files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "common/constants.h"
#include "common/types.h"
#include "samples/sample_reader.h"

namespace trainer {

namespace {

// Labels as segmentation maps have them: runs of one label, broken by noise.
std::string SampleText() {
  std::mt19937 random(1);
  std::string text;
  int label = 0;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      if (random() % 8 == 0) label = static_cast<int>(random() % 256);
      text += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(label) + "\n";
    }
  }
  return text;
}

const std::string& Text() {
  static const std::string text = SampleText();
  return text;
}

const std::string& FilePath() {
  static const std::string path = [] {
    const std::string p = "/dev/shm/parse_bench_" + std::to_string(getpid()) + ".dat";
    std::FILE* file = std::fopen(p.c_str(), "wb");
    std::fwrite(Text().data(), 1, Text().size(), file);
    std::fclose(file);
    return p;
  }();
  return path;
}

void FscanfLoop(std::FILE* file, LabelImage& image) {
  int x, y, label;
  while (std::fscanf(file, "%d %d %d\n", &x, &y, &label) == 3) image[y * kImageWidth + x] = label;
}

void ReportBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text().size()));
}

void BM_LiteralFscanfMemory(benchmark::State& state) {
  std::string text = Text();
  LabelImage image{};
  for (auto _ : state) {
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    FscanfLoop(file, image);
    std::fclose(file);
    benchmark::DoNotOptimize(image);
  }
  ReportBytes(state);
}

void ParseMemory(benchmark::State& state, Status (*parse)(std::string_view, SampleUpdate&)) {
  SampleUpdate update;
  LabelImage image{};
  for (auto _ : state) {
    if (!parse(Text(), update).ok()) std::abort();
    update.ApplyTo(image);
    benchmark::DoNotOptimize(image);
  }
  ReportBytes(state);
}

void BM_LiteralFscanfFile(benchmark::State& state) {
  LabelImage image{};
  for (auto _ : state) {
    std::FILE* file = std::fopen(FilePath().c_str(), "r");
    FscanfLoop(file, image);
    std::fclose(file);
    benchmark::DoNotOptimize(image);
  }
  ReportBytes(state);
}

void BM_ReadFile(benchmark::State& state) {
  SampleReader reader;
  SampleUpdate update;
  LabelImage image{};
  for (auto _ : state) {
    if (!reader.Read(FilePath(), update).ok()) std::abort();
    update.ApplyTo(image);
    benchmark::DoNotOptimize(image);
  }
  ReportBytes(state);
}

BENCHMARK(BM_LiteralFscanfMemory);
[[maybe_unused]] const bool kParserKernelsRegistered = [] {
  for (const SampleParserKernel& kernel : SampleParserKernels()) {
    if (!kernel.runsHere) {
      std::fprintf(stderr, "skipped ParseMemory/%s: cannot run here\n", kernel.name);
      continue;
    }
    benchmark::RegisterBenchmark((std::string("ParseMemory/") + kernel.name).c_str(), ParseMemory,
                                 kernel.run);
  }
  return true;
}();
BENCHMARK(BM_LiteralFscanfFile);
BENCHMARK(BM_ReadFile);

}  // namespace

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(FilePath().c_str());
  return 0;
}
