// Writes a synthetic training set in the sample-file format:
//   make_samples ROOT [--positives N] [--negatives M] [--seed S]
// or, with --scenes N, scenes with known people for the detector instead:
//   make_samples DIR --scenes N [--scene-width W] [--scene-height H] [--people P]
//                [--person-sizes F,...] [--seed S]
// ROOT/BoostingData/posDat_64x128/f_%07d.dat and .../negDat_64x128/f_%07d.dat,
// every file listing all 8192 pixels row by row as "x y label\n". The same
// arguments give the same bytes whatever the thread count. Each file is written
// under a temporary name and renamed, so an interrupted run leaves no partial file.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "samples/sample_layout.h"
#include "samples/sample_scene.h"
#include "samples/sample_text.h"
#include "samples/scene_generator.h"

namespace trainer {

namespace {

struct Options {
  std::filesystem::path root;
  int positives = 1346;
  int negatives = 10000;
  std::uint64_t seed = 1;
  SceneSetOptions scenes{.count = 0};
};

// File numbers have seven digits.
constexpr int kMaxCount = 10'000'000;

// Returns nothing with `options` filled, otherwise the exit status to stop with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(
      "Writes a synthetic training set: ROOT/BoostingData/posDat_64x128/f_%07d.dat and\n"
      "negDat_64x128/f_%07d.dat, every file listing all 8192 pixels row by row as\n"
      "\"x y label\". The same options give the same bytes whatever the thread count.\n"
      "With --scenes N it writes N scenes with known people for the detector instead:\n"
      "ROOT/scene_0000.pgm ... and their true boxes in ROOT/truth.csv.\n",
      "make_samples");
  app.option_defaults()->always_capture_default();
  app.add_option("ROOT", options.root, "the root of the set")->type_name("DIR")->required();
  app.add_option("--positives", options.positives, "positive windows")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxCount - 1));
  app.add_option("--negatives", options.negatives, "negative windows")
      ->type_name("M")
      ->check(WholeNumber(0, kMaxCount - 1));
  app.add_option("--seed", options.seed, "the scenes' random seed")
      ->type_name("S")
      ->check(WholeNumber(0, std::numeric_limits<std::uint64_t>::max()));
  SceneSetOptions& scenes = options.scenes;
  app.add_option("--scenes", scenes.count,
                 "write N scenes with known people into ROOT (scene_0000.pgm ..., truth.csv)\n"
                 "instead of a training set")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxSceneCount));
  app.add_option("--scene-width", scenes.width, "scene width in pixels")
      ->type_name("W")
      ->check(WholeNumber(kImageWidth, kMaxSceneSide));
  app.add_option("--scene-height", scenes.height, "scene height in pixels")
      ->type_name("H")
      ->check(WholeNumber(kImageHeight, kMaxSceneSide));
  app.add_option("--people", scenes.people, "people per scene")
      ->type_name("P")
      ->check(WholeNumber(0, kMaxPeoplePerScene));
  app.add_option("--person-sizes", scenes.sizes,
                 "the people's sizes, factors of the 64 x 128 window, one drawn per person")
      ->type_name("F,...")
      ->delimiter(',');
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  scenes.seed = options.seed;
  if (scenes.count == 0) return std::nullopt;
  if (const Status checked = CheckSceneSetOptions(scenes); !checked.ok()) {
    return CommandLineError(app, checked.message());
  }
  return std::nullopt;
}

// The scenes of --scenes, whose options ParseOptions has checked.
int WriteSceneSet(const Options& options) {
  if (const Status written = WriteScenes(options.root, options.scenes); !written.ok()) {
    std::fprintf(stderr, "make_samples: %s\n", written.message().c_str());
    return 1;
  }
  PrintStandardOutput("make_samples: wrote %d scenes and truth.csv under %s\n",
                      options.scenes.count, options.root.c_str());
  return 0;
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  if (options.scenes.count > 0) return WriteSceneSet(options);
  const std::filesystem::path directories[2] = {ClassDirectory(options.root, true),
                                                ClassDirectory(options.root, false)};
  for (const auto& directory : directories) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
      std::fprintf(stderr, "make_samples: cannot create '%s': %s\n", directory.c_str(),
                   error.message().c_str());
      return 1;
    }
  }

  const int total = options.positives + options.negatives;
  std::atomic<bool> failed = false;
  Status failure;
  std::uint64_t bytes = 0;
#pragma omp parallel reduction(+ : bytes)
  {
    SceneImage image;
    std::string text;
#pragma omp for schedule(dynamic, 8)
    for (int i = 0; i < total; ++i) {
      if (failed.load(std::memory_order_relaxed)) continue;
      const bool positive = i < options.positives;
      const int number = positive ? i : i - options.positives;
      DrawScene(options.seed, positive, number, image);
      FormatSampleText([&](int x, int y) { return int{image[y * kImageWidth + x]}; }, text);
      const Status written =
          WriteAtomically(NumberedSamplePath(directories[positive ? 0 : 1], number), text);
      if (!written.ok()) {
#pragma omp critical
        if (!failed.exchange(true)) failure = written;
      }
      bytes += text.size();
    }
  }
  if (failed) {
    std::fprintf(stderr, "make_samples: %s\n", failure.message().c_str());
    return 1;
  }
  PrintStandardOutput(
      "make_samples: wrote %d positive and %d negative sample files (%llu bytes) under %s\n",
      options.positives, options.negatives, static_cast<unsigned long long>(bytes),
      (options.root / kSampleDataDirectory).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("make_samples", trainer::ToolThreads::kTeams, Main, argc, argv);
}
