// runtime_trainer as a user runs it, on a tiny generated set: what it refuses
// (a count larger than the files present, a gap in the numbering, a working
// directory holding files, a bad root, a bad command line) with its message and
// status and nothing written; what --overwrite replaces; and its console off a
// terminal, against the literal reference run's rates.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "driver/console_texts.h"
#include "reference/literal_trainer.h"
#include "reference/test_files.h"
#include "report/console_log.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = 4;
constexpr int kNegatives = 8;
constexpr int kRounds = 3;

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class RuntimeTrainer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TemporaryDirectory("runtime_trainer_test");
    const std::string command = std::string("'") + MAKE_SAMPLES + "' '" + Set().string() +
                                "' --positives " + std::to_string(kPositives) + " --negatives " +
                                std::to_string(kNegatives) + " --seed 5 > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  static void TearDownTestSuite() { delete temp_; }

  static fs::path Dir() { return temp_->path(); }
  static fs::path Set() { return Dir() / "set"; }

  // Runs runtime_trainer in Dir() with the options given.
  static Outcome Run(const std::string& options) {
    const std::string line = "cd '" + Dir().string() + "' && '" RUNTIME_TRAINER "' " + options +
                             " < /dev/null > run.out 2> run.err";
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(Dir() / "run.out"),
            ReadFile(Dir() / "run.err")};
  }

  static TemporaryDirectory* temp_;
};

TemporaryDirectory* RuntimeTrainer::temp_ = nullptr;

TEST_F(RuntimeTrainer, RefusesWhatItCannotRunWithItsMessageAndStatusWritingNothing) {
  const fs::path gap = Dir() / "gap";
  fs::copy(Set(), gap, fs::copy_options::recursive);
  fs::remove(gap / "BoostingData" / "negDat_64x128" / "f_0000005.dat");
  const fs::path noLayout = Dir() / "no_layout";
  fs::create_directories(noLayout);
  const fs::path used = Dir() / "used";
  fs::create_directories(used / "OUTPUT");
  WriteFile(used / "OUTPUT" / "boost.dat", "17246\r\n");
  const fs::path usedLut = Dir() / "used_lut";
  fs::create_directories(usedLut / ".OUTPUT" / "LUT");
  WriteFile(usedLut / ".OUTPUT" / "LUT" / "f_0000000.dat", "0 0.5 0.5\r\n");
  const struct {
    const char* name;
    std::string options;
    int status;
    std::string message;  // part of standard error
    fs::path work;        // where nothing may change
  } cases[] = {
      {"count_larger", "--samples set --work w --positives 5", 1,
       "set/BoostingData/posDat_64x128/f_0000004.dat: missing: 5 positives asked for, the "
       "directory holds 4",
       Dir() / "w"},
      {"gap", "--samples gap --work w", 1,
       "gap/BoostingData/negDat_64x128/f_0000005.dat: missing, a gap in the numbering: 2 files "
       "after it (f_0000006.dat ...) would never be read",
       Dir() / "w"},
      {"gap_beyond_count", "--samples gap --work w --negatives 3", 1,
       "negDat_64x128/f_0000005.dat: missing, a gap", Dir() / "w"},
      {"no_root", "--samples missing --work w", 1,
       "missing: the sample root is not a directory: No such file or directory", Dir() / "w"},
      {"no_layout", "--samples no_layout --work w", 1,
       "no_layout/BoostingData/posDat_64x128: the positives' directory is not a directory",
       Dir() / "w"},
      {"model_there", "--samples set --work used", 1, "used/OUTPUT: not empty", used},
      {"lut_there", "--samples set --work used_lut", 1, "used_lut/.OUTPUT/LUT: not empty", usedLut},
      {"rounds_zero", "--samples set --work w --rounds 0", 2,
       "runtime_trainer: option --rounds needs a whole number from 1 to 9999999, not '0'",
       Dir() / "w"},
      {"no_work", "--samples set", 2, "--work is required", Dir() / "w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool existed = fs::exists(c.work);
    const auto before = existed ? FilesUnder(c.work) : std::map<std::string, std::string>();
    const Outcome outcome = Run(c.options);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(fs::exists(c.work), existed);
    if (existed) {
      EXPECT_EQ(FilesUnder(c.work), before);
    }
  }
}

TEST_F(RuntimeTrainer, OverwriteReplacesTheModelFilesAndKeepsTheOthers) {
  const std::string rounds = " --rounds " + std::to_string(kRounds) + " --threads 2";
  ASSERT_EQ(Run("--samples set --work fresh" + rounds).status, 0);
  const fs::path work = Dir() / "again";
  ASSERT_EQ(Run("--samples set --work again --rounds 5").status, 0);
  WriteFile(work / ".OUTPUT" / "LUT" / "f_0000011.dat", "left from an older run\r\n");
  WriteFile(work / "OUTPUT" / "notes.txt", "the user's own\n");
  const Outcome outcome = Run("--samples set --work again --overwrite" + rounds);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  auto expected = FilesUnder(Dir() / "fresh");
  expected["OUTPUT/notes.txt"] = "the user's own\n";
  EXPECT_EQ(FilesUnder(work), expected);
}

// A bad sample file stops the run before any model file is touched, even one
// --overwrite would replace.
TEST_F(RuntimeTrainer, BadSampleFileIsNamedAndLeavesTheEarlierModel) {
  const fs::path bad = Dir() / "bad";
  fs::copy(Set(), bad, fs::copy_options::recursive);
  const fs::path file = bad / "BoostingData" / "posDat_64x128" / "f_0000002.dat";
  WriteFile(file, "0 0 x\n");
  ASSERT_EQ(Run("--samples set --work earlier --rounds 2").status, 0);
  const auto before = FilesUnder(Dir() / "earlier");
  const Outcome outcome = Run("--samples bad --work earlier --overwrite");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("runtime_trainer: bad/BoostingData/posDat_64x128/f_0000002.dat: ", 0),
            0u)
      << outcome.err;
  EXPECT_EQ(FilesUnder(Dir() / "earlier"), before);
}

TEST_F(RuntimeTrainer, ConsoleOffATerminalIsPlainLinesOnePerRound) {
  const LiteralRun reference =
      RunLiteralTraining(Set().string() + "/", kPositives, kNegatives, kRounds);
  std::vector<RoundReport> rates;
  ASSERT_EQ(ParseRoundReports(reference.console, "console", rates).message(), "");
  ASSERT_EQ(rates.size(), static_cast<std::size_t>(kRounds));
  const Outcome outcome =
      Run("--samples set --work console --negatives 8 --rounds " + std::to_string(kRounds));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const std::string& out = outcome.out;
  EXPECT_EQ(out.find_first_of("\r\x1b"), std::string::npos);
  // The counts and where they come from.
  EXPECT_NE(out.find("\xe6\xad\xa3\xe4\xbe\x8b 4 \xe4\xbb\xb6 (BoostingData/posDat_64x128 "
                     "\xe3\x81\xae\xe9\x80\xa3\xe7\x95\xaa"),
            std::string::npos)
      << "positives: all files";
  EXPECT_NE(out.find("\xe8\xb2\xa0\xe4\xbe\x8b 8 \xe4\xbb\xb6 (BoostingData/negDat_64x128 "
                     "\xe3\x81\xae\xe5\x85\x88\xe9\xa0\xad"),
            std::string::npos)
      << "negatives: as given";
  // Exactly one line per round, in order, with the reference run's rates.
  std::string expectedRounds;
  for (const RoundReport& r : rates) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89 %d / %d: "
                  "\xe7\x9c\x9f\xe9\x99\xbd\xe6\x80\xa7\xe7\x8e\x87 %f, "
                  "\xe5\x81\xbd\xe9\x99\xbd\xe6\x80\xa7\xe7\x8e\x87 %f\n",
                  r.round, kRounds, r.truePositive, r.falsePositive);
    expectedRounds += line;
  }
  EXPECT_NE(out.find(expectedRounds), std::string::npos) << out;
  const std::regex roundLine("\n\xe3\x83\xa9\xe3\x82\xa6\xe3\x83\xb3\xe3\x83\x89 ");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), roundLine),
                          std::sregex_iterator()),
            kRounds);
  // Every line whole, the last one the closing line.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  EXPECT_NE(out.rfind("\xe5\xad\xa6\xe7\xbf\x92\xe7\xb5\x82\xe4\xba\x86: 3 "), std::string::npos);
}

TEST_F(RuntimeTrainer, Cp932ConsoleHasTheTrainersBytes) {
  const Outcome outcome = Run("--samples set --work cp932 --rounds 1 --cp932");
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  // The trainer's texts, without their line ends, and no UTF-8 of them.
  const std::string memoryReady(kMemoryReady + 1, sizeof kMemoryReady - 3);
  const std::string extractionDone(kExtractionDone + 1, sizeof kExtractionDone - 3);
  EXPECT_NE(outcome.out.find(memoryReady + "\n"), std::string::npos);
  EXPECT_NE(outcome.out.find(extractionDone + " ("), std::string::npos);
  EXPECT_EQ(outcome.out.find("\xe3\x83"), std::string::npos);
}

}  // namespace

}  // namespace trainer
