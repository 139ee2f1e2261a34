// The real trainer program, run end to end on small generated sample sets and
// compared byte for byte with the literal reference run on the same data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "driver/console_texts.h"
#include "reference/literal_trainer.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = SMALL_POSITIVES;
constexpr int kNegatives = SMALL_NEGATIVES;
constexpr int kSamples = kPositives + kNegatives;
constexpr int kRounds = SMALL_ROUNDS;
const fs::path kE2eDir = E2E_DIR;

std::string Formatted(const char* format, int a, int b) {
  char line[128];
  std::snprintf(line, sizeof line, format, a, b);
  return line;
}

// The console up to and including the progress line of sample `last`.
std::string ConsoleThroughSample(int last) {
  std::string text;
  for (int i = 0; i < kSamples; ++i) text += Formatted(kPreparingMemory, i, kSamples);
  text += TextMode(kMemoryReady);
  text += TextMode(kSeparator);
  for (int i = 0; i <= last; ++i) text += Formatted(kExtractingFeatures, i, kSamples);
  return text;
}

fs::path GoodSet() {
  return kE2eDir / "sets" / "good";
}

fs::path SampleFile(const fs::path& set, int sample) {
  const bool positive = sample < kPositives;
  char name[32];
  std::snprintf(name, sizeof name, "f_%07d.dat", positive ? sample : sample - kPositives);
  return set / "BoostingData" / (positive ? "posDat_64x128" : "negDat_64x128") / name;
}

// A copy of the good set (hard links, so it costs nothing) that a case may then change.
fs::path CopyOfGoodSet(const std::string& name) {
  const fs::path set = kE2eDir / "sets" / name;
  fs::remove_all(set);
  fs::create_directories(set);
  fs::copy(GoodSet(), set, fs::copy_options::recursive | fs::copy_options::create_hard_links);
  return set;
}

struct TrainerOutcome {
  int status;
  std::string console;
};

class TrainerRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(GoodSet() / "BoostingData")) {
      const std::string command = std::string("'") + MAKE_SAMPLES + "' '" + GoodSet().string() +
                                  "' --positives " + std::to_string(kPositives) + " --negatives " +
                                  std::to_string(kNegatives) + " --seed 7 > /dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    reference_ = new LiteralRun(
        RunLiteralTraining(GoodSet().string() + "/", kPositives, kNegatives, kRounds));
  }
  static void TearDownTestSuite() { delete reference_; }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work_ = kE2eDir / "work" / info->name();
    fs::remove_all(work_);
    fs::create_directories(work_ / "OUTPUT");
    fs::create_directories(work_ / ".OUTPUT" / "LUT");
    UseSampleSet(GoodSet());
  }

  static void UseSampleSet(const fs::path& set) {
    const fs::path link = kE2eDir / "root";
    fs::remove(link);
    fs::create_directory_symlink(set, link);
  }

  TrainerOutcome RunTrainer(const std::string& input = "", const std::string& arguments = "") {
    WriteFile(work_ / "stdin", input);
    const std::string command =
        "cd '" + work_.string() + "' && '" + SMALL_TRAINER + "' " + arguments + " < stdin > stdout";
    const int raw = std::system(command.c_str());
    const std::string console = ReadFile(work_ / "stdout");
    fs::remove(work_ / "stdin");
    fs::remove(work_ / "stdout");
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, console};
  }

  static const LiteralRun& Reference() { return *reference_; }

  fs::path work_;

 private:
  static LiteralRun* reference_;
};

LiteralRun* TrainerRun::reference_ = nullptr;

TEST_F(TrainerRun, CompleteRunMatchesTheLiteralReference) {
  const TrainerOutcome run = RunTrainer();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, Reference().console);
  EXPECT_EQ(FilesUnder(work_), Reference().files);
  EXPECT_EQ(Reference().files.size(), static_cast<std::size_t>(kRounds + 2));
}

TEST_F(TrainerRun, SecondRunAppendsModelLinesAndReplacesLookupTables) {
  WriteFile(work_ / ".OUTPUT/LUT/f_0000000.dat", std::string(40, 'x') + "\n" + "junk\n");
  ASSERT_EQ(RunTrainer().status, 0);
  ASSERT_EQ(RunTrainer().status, 0);
  std::map<std::string, std::string> expected = Reference().files;
  for (const char* model : {"OUTPUT/boost.dat", "OUTPUT/EvaluatedValue.dat"}) {
    expected[model] += expected[model];
  }
  EXPECT_EQ(FilesUnder(work_), expected);
}

TEST_F(TrainerRun, ArgumentsAndKeyPressedChangeNothing) {
  const TrainerOutcome run = RunTrainer("y\nmore input\n", "--rounds 3 ./elsewhere");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, Reference().console);
}

TEST_F(TrainerRun, MissingLutDirectoryStopsInTheFirstRound) {
  fs::remove_all(work_ / ".OUTPUT");
  const TrainerOutcome run = RunTrainer();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console,
            ConsoleThroughSample(kSamples - 1) + TextMode(kExtractionDone) +
                "Round : 1\r\nCan Not File Open\r\n"
                ".OUTPUT/LUT/f_0000000.dat: open failed: No such file or directory\r\n");
  EXPECT_TRUE(FilesUnder(work_).empty());
}

TEST_F(TrainerRun, MissingOutputDirectoryStopsAfterTheFirstLookupTable) {
  fs::remove_all(work_ / "OUTPUT");
  const TrainerOutcome run = RunTrainer();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.console, ConsoleThroughSample(kSamples - 1) + TextMode(kExtractionDone) +
                             "Round : 1\r\nCan not LUT open error.\r\n"
                             "./OUTPUT/boost.dat: open failed: No such file or directory\r\n");
  const std::string lut = ".OUTPUT/LUT/f_0000000.dat";
  EXPECT_EQ(FilesUnder(work_),
            (std::map<std::string, std::string>{{lut, Reference().files.at(lut)}}));
}

// Sample sets the run must refuse: the console stops right after the failing
// sample's progress line, and no output file is created.
struct BadSet {
  const char* name;
  std::function<void(const fs::path&)> damage;
  int failingSample;
  std::string detail;  // the second line after the fixed message, after the path
};

void PrintTo(const BadSet& bad, std::ostream* os) {
  *os << bad.name << ": sample " << bad.failingSample << " refused with "
      << ::testing::PrintToString(bad.detail);
}

constexpr char kAbsent[] = "open failed: No such file or directory";

void ReplaceByFifo(const fs::path& path) {
  fs::remove(path);
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
}

class BadSampleSet : public TrainerRun, public ::testing::WithParamInterface<BadSet> {};

TEST_P(BadSampleSet, StopsWithMessagePauseAndStatusOne) {
  const BadSet& bad = GetParam();
  const fs::path set = CopyOfGoodSet(bad.name);
  bad.damage(set);
  UseSampleSet(set);
  const TrainerOutcome run = RunTrainer();
  EXPECT_EQ(run.status, 1);
  const std::string expected =
      ConsoleThroughSample(bad.failingSample) + TextMode(kImageUnreadable) +
      SampleFile(kE2eDir / "root", bad.failingSample).string() + ": " + bad.detail + "\r\n";
  EXPECT_EQ(run.console, expected);
  EXPECT_TRUE(FilesUnder(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSampleSet,
    ::testing::Values(
        BadSet{"first_positive_missing",
               [](const fs::path& set) { fs::remove(SampleFile(set, 0)); }, 0, kAbsent},
        BadSet{"negatives_missing",
               [](const fs::path& set) { fs::remove_all(set / "BoostingData/negDat_64x128"); },
               kPositives, kAbsent},
        BadSet{"last_negative_missing",
               [](const fs::path& set) { fs::remove(SampleFile(set, kSamples - 1)); }, kSamples - 1,
               kAbsent},
        BadSet{"token_not_an_integer",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, 5));
                 WriteFile(SampleFile(set, 5), "1 2 3\n4 5 six\n");
               },
               5, "line 2: 'six' is not an integer"},
        BadSet{"x_out_of_range",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, kPositives + 3));
                 WriteFile(SampleFile(set, kPositives + 3), "64 0 1\n");
               },
               kPositives + 3, "line 1: x 64 is outside 0 ... 63"},
        // A FIFO without a writer must not stall the read-ahead, nor be reported
        // before an earlier bad file.
        BadSet{"fifo", [](const fs::path& set) { ReplaceByFifo(SampleFile(set, 7)); }, 7,
               "is a FIFO, not a regular file"},
        BadSet{"missing_before_fifo",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, 6));
                 ReplaceByFifo(SampleFile(set, 7));
               },
               6, kAbsent},
        BadSet{"directory",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, 2));
                 fs::create_directory(SampleFile(set, 2));
               },
               2, "is a directory, not a regular file"},
        BadSet{"endless_device",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, kPositives));
                 fs::create_symlink("/dev/zero", SampleFile(set, kPositives));
               },
               kPositives, "is a character device, not a regular file"},
        BadSet{"sparse_64_gb",
               [](const fs::path& set) {
                 fs::remove(SampleFile(set, 9));
                 WriteFile(SampleFile(set, 9), "");
                 fs::resize_file(SampleFile(set, 9), std::uintmax_t{64} << 30);
               },
               9, "larger than 64 MiB, the most a sample file may hold"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trainer
