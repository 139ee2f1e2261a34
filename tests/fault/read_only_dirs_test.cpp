// Output directories and files the trainer may not write, for real: the system
// refuses the open, and the run must stop with the file's message, status 1 and
// every file as it was. Permission bits do not bind root, so as root the trainer
// runs as the unprivileged user nobody.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "driver/console_texts.h"
#include "fault/tiny_trainer_run.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

struct ReadOnlyCase {
  const char* name;
  const char* readOnlyPath;  // relative to the working directory
  mode_t mode;
  bool previousRun;  // whether the model files of a previous run are there
  const char* message;
  const char* failingFile;  // named with the system's reason after the message
  int finishedLuts;         // lookup tables written before the refusal
  int boostLines;           // lines the run adds to boost.dat
};

void PrintTo(const ReadOnlyCase& test, std::ostream* out) {
  *out << test.name;
}

class ReadOnlyOutput : public ::testing::TestWithParam<ReadOnlyCase> {
 protected:
  static void SetUpTestSuite() { EnsureTinySampleSet(); }

  // The trainer's command prefix, or empty with reason set when the bits cannot bind.
  static std::vector<std::string> Unprivileged(std::string& reason) {
    if (geteuid() != 0) return {};
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      reason = "running as root, and setpriv (util-linux) is missing";
      return {};
    }
    const std::vector<std::string> prefix = {"setpriv", "--reuid=" + std::to_string(kNobody),
                                             "--regid=" + std::to_string(kNobody),
                                             "--clear-groups"};
    // That user must be able to read the sample set: a checkout below a directory
    // closed to other users (a private temporary directory) cannot run this for real.
    const fs::path sample = TinySampleRoot() / "BoostingData/posDat_64x128/f_0000000.dat";
    std::string probe;
    for (const std::string& word : prefix) probe += word + " ";
    probe += "test -r '" + sample.string() + "'";
    if (std::system(probe.c_str()) != 0) {
      reason = "user nobody cannot read " + sample.string() +
               ": a directory above it is closed to other users";
      return {};
    }
    return prefix;
  }
};

// Hands the tree to the user the trainer runs as.
void GiveTo(const fs::path& root, uid_t user) {
  ASSERT_EQ(chown(root.c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(chown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

TEST_P(ReadOnlyOutput, StopsWithMessageAndLeavesEveryFileAsItWas) {
  const ReadOnlyCase& test = GetParam();
  std::string reason;
  const std::vector<std::string> prefix = Unprivileged(reason);
  if (!reason.empty()) GTEST_SKIP() << reason;

  const FileTree previous = test.previousRun ? PreviousRunFiles() : FileTree();
  const fs::path work = FreshWorkDir(std::string("read_only/") + test.name, previous);
  if (geteuid() == 0) GiveTo(work, kNobody);
  ASSERT_EQ(chmod((work / test.readOnlyPath).c_str(), test.mode), 0);

  const TrainerOutcome run = RunTinyTrainer(work, {}, prefix);
  chmod((work / test.readOnlyPath).c_str(), 0755);

  EXPECT_EQ(run.status, 1);
  const CleanRun& clean = TinyCleanRun();
  EXPECT_EQ(run.console, PrefixThrough(clean.console, "Round : 1\r\n") + ConsoleText(test.message) +
                             test.failingFile + ": open failed: Permission denied\r\n");
  FileTree expected = previous;
  if (test.finishedLuts == 1) {
    expected[".OUTPUT/LUT/f_0000000.dat"] = clean.files.at(".OUTPUT/LUT/f_0000000.dat");
  }
  if (test.boostLines > 0) {
    expected["OUTPUT/boost.dat"] += FirstLines(clean.files.at("OUTPUT/boost.dat"), test.boostLines);
  }
  EXPECT_EQ(FilesUnder(work), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyOutput,
    ::testing::Values(ReadOnlyCase{"lut_directory", ".OUTPUT/LUT", 0555, true, kLutOpenFailed,
                                   ".OUTPUT/LUT/f_0000000.dat", 0, 0},
                      // Files that do not exist yet cannot be created in it.
                      ReadOnlyCase{"output_directory", "OUTPUT", 0555, false, kModelOpenFailed,
                                   "./OUTPUT/boost.dat", 1, 0},
                      // The first model file takes the round's line, the
                      // second refuses it: boost.dat ends with one line more.
                      ReadOnlyCase{"evaluated_value_file", "OUTPUT/EvaluatedValue.dat", 0444, true,
                                   kModelOpenFailed, "./OUTPUT/EvaluatedValue.dat", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trainer
