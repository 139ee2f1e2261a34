// Writes a synthetic training set in the sample-file format:
//   make_samples ROOT [--positives N] [--negatives M] [--seed S]
// ROOT/BoostingData/posDat_64x128/f_%07d.dat and .../negDat_64x128/f_%07d.dat,
// every file listing all 8192 pixels row by row as "x y label\n". The same
// arguments give the same bytes whatever the thread count. Each file is written
// under a temporary name and renamed, so an interrupted run leaves no partial file.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/constants.h"
#include "samples/sample_layout.h"
#include "samples/sample_scene.h"
#include "samples/sample_text.h"

struct Options {
  std::filesystem::path root;
  int positives = 1346;
  int negatives = 10000;
  std::uint64_t seed = 1;
};

// File numbers have seven digits.
static constexpr int kMaxCount = 10'000'000;

// Returns -1 with `options` filled, otherwise the tool's exit status.
static int ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(
      "Writes a synthetic training set: ROOT/BoostingData/posDat_64x128/f_%07d.dat and\n"
      "negDat_64x128/f_%07d.dat, every file listing all 8192 pixels row by row as\n"
      "\"x y label\". The same options give the same bytes whatever the thread count.\n",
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
  return ParseCommandLine(app, argc, argv);
}

// The system's text for an error number; unlike strerror, safe in the parallel loop.
static std::string SystemError(int error) {
  return std::system_category().message(error);
}

// Returns an empty string on success, otherwise what failed.
static std::string WriteFile(const std::filesystem::path& path, const std::string& text) {
  const AtomicWrite outcome = WriteAtomically(path, text);
  const std::string& temporary = outcome.temporary;
  switch (outcome.failedStep) {
    case AtomicWrite::kDone:
      return {};
    case AtomicWrite::kCreate:
      return "cannot create '" + temporary + "': " + SystemError(outcome.error);
    case AtomicWrite::kWrite:
      return "cannot write '" + temporary + "': " + SystemError(outcome.error);
    case AtomicWrite::kRename:
      return "cannot rename '" + temporary + "': " + SystemError(outcome.error);
  }
  return {};
}

int main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;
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
  std::string failure;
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
      const std::string error =
          WriteFile(NumberedSamplePath(directories[positive ? 0 : 1], number), text);
      if (!error.empty()) {
#pragma omp critical
        if (!failed.exchange(true)) failure = error;
      }
      bytes += text.size();
    }
  }
  if (failed) {
    std::fprintf(stderr, "make_samples: %s\n", failure.c_str());
    return 1;
  }
  std::printf(
      "make_samples: wrote %d positive and %d negative sample files (%llu bytes) under %s\n",
      options.positives, options.negatives, static_cast<unsigned long long>(bytes),
      (options.root / kSampleDataDirectory).c_str());
  return 0;
}
