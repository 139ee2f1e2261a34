// The trainer run as an MPI job of 1, 2 and 3 processes on one machine must give
// the console bytes, files and exit status of the single-process trainer built
// with the same sizes, on complete runs and on runs a bad sample file or a
// missing output directory stops; and a job in a working directory in use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/console_texts.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = SMALL_POSITIVES;
const fs::path kTestDir = MPI_TEST_DIR;
// A hung job fails the case instead of the whole suite's time limit.
constexpr int kTimeoutSeconds = 300;

struct Outcome {
  int status;
  std::string console;
  std::map<std::string, std::string> files;

  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "status " << outcome.status << ", " << outcome.console.size() << " console bytes, "
       << outcome.files.size() << " files";
}

// One run in a fresh working directory of its own; an empty launcher runs the
// program directly. prepare may change the directory before the run.
Outcome RunInFreshDirectory(const std::string& name, const std::string& launcher,
                            const std::string& program,
                            const std::function<void(const fs::path&)>& prepare) {
  const fs::path work = kTestDir / "work" / name;
  fs::remove_all(work);
  fs::create_directories(work / "OUTPUT");
  fs::create_directories(work / ".OUTPUT" / "LUT");
  prepare(work);
  const std::string command = "cd '" + work.string() + "' && timeout " +
                              std::to_string(kTimeoutSeconds) + " " + launcher + " '" + program +
                              "' < /dev/null > ../" + name + ".stdout 2> ../" + name + ".stderr";
  const int raw = std::system(command.c_str());
  Outcome outcome{
      WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(kTestDir / "work" / (name + ".stdout")), {}};
  outcome.files = FilesUnder(work);
  return outcome;
}

// mpirun on this machine alone: as many processes as asked whatever the core
// count, each free to use every core, and allowed when the tests run as root.
std::string Launcher(int processes) {
  std::string launcher = std::string("'") + MPIEXEC + "' -np " + std::to_string(processes) +
                         " --oversubscribe --bind-to none --mca btl self,vader";
  if (geteuid() == 0) launcher += " --allow-run-as-root";
  return launcher;
}

fs::path SmallSet(const std::string& name) {
  return kTestDir / "sets" / name;
}

fs::path SampleFile(const fs::path& set, int sample) {
  const bool positive = sample < kPositives;
  char name[32];
  std::snprintf(name, sizeof name, "f_%07d.dat", positive ? sample : sample - kPositives);
  return set / "BoostingData" / (positive ? "posDat_64x128" : "negDat_64x128") / name;
}

void UseSmallSet(const fs::path& set) {
  const fs::path link = kTestDir / "root";
  fs::remove(link);
  fs::create_directory_symlink(set, link);
}

// A small sample set, changed by damage, and the work directory change of a case.
struct SmallCase {
  const char* name;
  std::function<void(const fs::path& set)> damage;
  std::function<void(const fs::path& work)> prepare;
  int expectedStatus;
  // A job takes over a second to start, so the failing cases run at the largest
  // count only, where a rank that did not stop with the others would show.
  std::vector<int> processCounts = {3};
};

void PrintTo(const SmallCase& c, std::ostream* out) {
  *out << c.name << ": status " << c.expectedStatus << ", processes";
  for (const int processes : c.processCounts) *out << " " << processes;
}

void Untouched(const fs::path&) {}

class SmallJob : public ::testing::TestWithParam<SmallCase> {
 protected:
  static void SetUpTestSuite() {
    const fs::path good = SmallSet("good");
    if (!fs::exists(good / "BoostingData")) {
      const std::string command = std::string("'") + MAKE_SAMPLES + "' '" + good.string() +
                                  "' --positives " + std::to_string(kPositives) + " --negatives " +
                                  std::to_string(SMALL_NEGATIVES) + " --seed 5 > /dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
  }
};

TEST_P(SmallJob, EveryProcessCountMatchesTheSingleProcessRun) {
  const SmallCase& c = GetParam();
  const fs::path set = SmallSet(c.name);
  fs::remove_all(set);
  fs::create_directories(set);
  fs::copy(SmallSet("good"), set,
           fs::copy_options::recursive | fs::copy_options::create_hard_links);
  c.damage(set);
  UseSmallSet(set);

  const Outcome single =
      RunInFreshDirectory(std::string(c.name) + "_single", "", SMALL_SINGLE, c.prepare);
  EXPECT_EQ(single.status, c.expectedStatus);
  for (const int processes : c.processCounts) {
    const Outcome job = RunInFreshDirectory(std::string(c.name) + "_np" + std::to_string(processes),
                                            Launcher(processes), SMALL_MPI, c.prepare);
    EXPECT_EQ(job, single) << processes << " processes";
  }
}

void Remove(const fs::path& path) {
  fs::remove_all(path);
}

INSTANTIATE_TEST_SUITE_P(
    Small, SmallJob,
    ::testing::Values(SmallCase{"complete",
                                Untouched,
                                // Earlier runs' model lines stay in front of this run's.
                                [](const fs::path& work) {
                                  std::ofstream(work / "OUTPUT" / "boost.dat", std::ios::binary)
                                      << "  17\r\n";
                                },
                                0,
                                {1, 2, 3}},
                      SmallCase{
                          "missing_negative",
                          [](const fs::path& set) { Remove(SampleFile(set, kPositives + 9)); },
                          Untouched, 1},
                      SmallCase{"malformed_positive",
                                [](const fs::path& set) {
                                  // The set's files are links to the good set's:
                                  // replace the file rather than write through it.
                                  Remove(SampleFile(set, 3));
                                  std::ofstream(SampleFile(set, 3), std::ios::binary)
                                      << "1 2 3\n4 5\n";
                                },
                                Untouched, 1},
                      SmallCase{"missing_lut_directory", Untouched,
                                [](const fs::path& work) { Remove(work / ".OUTPUT"); }, 1},
                      SmallCase{"missing_output_directory", Untouched,
                                [](const fs::path& work) { Remove(work / "OUTPUT"); }, 1}),
    [](const ::testing::TestParamInfo<SmallCase>& info) { return std::string(info.param.name); });

// A working directory that another trainer holds stops every process of the job
// at once: process 0 says so, the status is 1, and nothing is written.
TEST(WorkingDirectory, InUseStopsEveryProcess) {
  int lock = -1;
  const Outcome job =
      RunInFreshDirectory("directory_in_use", Launcher(3), SMALL_MPI, [&](const fs::path& work) {
        lock = open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
      });
  close(lock);
  EXPECT_EQ(job.status, 1);
  EXPECT_EQ(job.console, fs::canonical(kTestDir / "work" / "directory_in_use").string() +
                             TextMode(kWorkDirInUse));
  EXPECT_TRUE(job.files.empty());
}

// The product sizes with a few rounds, on the generated full-size set.
TEST(FullSize, ThreeProcessesMatchTheSingleProcessRun) {
  const fs::path root = FULL_SAMPLE_ROOT;
  char last[32];
  std::snprintf(last, sizeof last, "f_%07d.dat", FULL_NEGATIVES - 1);
  if (!fs::exists(root / "BoostingData" / "negDat_64x128" / last)) {
    const std::string command = std::string("'") + MAKE_SAMPLES + "' '" + root.string() +
                                "' --positives " + std::to_string(FULL_POSITIVES) +
                                " --negatives " + std::to_string(FULL_NEGATIVES) + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const Outcome single = RunInFreshDirectory("full_single", "", FULL_SINGLE, Untouched);
  EXPECT_EQ(single.status, 0);
  for (const int processes : {1, 3}) {
    const Outcome job = RunInFreshDirectory("full_np" + std::to_string(processes),
                                            Launcher(processes), FULL_MPI, Untouched);
    EXPECT_EQ(job, single) << processes << " processes";
  }
}

}  // namespace

}  // namespace trainer
