// The tiny trainer in surroundings a user may give it by accident: a console
// pipe that is closed or read slowly, another trainer in the same directory,
// resource limits. Each run must either end exactly as a clean run or stop the
// documented way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "driver/console_texts.h"
#include "fault/child_process.h"
#include "fault/tiny_trainer_run.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Reads from fd until what arrived starts with expected, or the deadline passes.
// Returns what arrived.
std::string ReadUntilPrefix(int fd, const std::string& expected, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string bytes;
  while (bytes.size() < expected.size() || bytes.compare(0, expected.size(), expected) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd request{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&request, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// A trainer waiting at its pause (standard input held open), which it reaches
// with the working directory held from its start.
struct PausedTrainer {
  Pipe input;
  Pipe console;
  pid_t pid = -1;
  std::string early;  // the console up to the pause
};

class HostileEnvironment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureTinySampleSet(); }

  void SetUp() override {
    work_ = FreshWorkDir(
        std::string("hostile/") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        {});
  }

  // Starts the trainer in the working directory with its console on consoleFd.
  pid_t Start(int consoleFd, ChildSetup setup = {}) {
    setup.directory = work_;
    setup.stdoutFd = consoleFd;
    return StartChild({TINY_TRAINER}, setup);
  }

  void StartPaused(PausedTrainer& paused) {
    ChildSetup setup;
    setup.stdinFd = paused.input.read;
    paused.pid = Start(paused.console.write, setup);
    paused.input.CloseRead();
    paused.console.CloseWrite();
    char lastProgress[128];
    std::snprintf(lastProgress, sizeof lastProgress, kExtractingFeatures, kTinySamples - 1,
                  kTinySamples);
    const std::string throughPause = PrefixThrough(TinyCleanRun().console, lastProgress);
    paused.early = ReadUntilPrefix(paused.console.read, throughPause, std::chrono::seconds(30));
    ASSERT_EQ(paused.early, throughPause);
  }

  fs::path work_;
};

TEST_F(HostileEnvironment, ClosedConsolePipeChangesNothingButTheConsole) {
  Pipe console;
  console.CloseRead();
  const pid_t trainer = Start(console.write);
  console.CloseWrite();
  EXPECT_EQ(WaitForChild(trainer), 0);
  EXPECT_EQ(FilesUnder(work_), TinyCleanRun().files);
}

TEST_F(HostileEnvironment, RoundReportReachesThePipeBeforeTheNextRoundEnds) {
  // The second round's lookup table is a FIFO: the trainer cannot finish that
  // round until the test opens it, so round 1's report must already be out.
  const fs::path lut = work_ / ".OUTPUT/LUT/f_0000001.dat";
  ASSERT_EQ(mkfifo(lut.c_str(), 0644), 0);
  Pipe console;
  const pid_t trainer = Start(console.write);
  console.CloseWrite();
  const std::string& clean = TinyCleanRun().console;
  const std::string throughRoundOne = clean.substr(0, clean.find("Round : 2\r\n"));
  const std::string early =
      ReadUntilPrefix(console.read, throughRoundOne, std::chrono::seconds(30));
  EXPECT_EQ(early.substr(0, throughRoundOne.size()), throughRoundOne);

  const int fifo = open(lut.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  EXPECT_EQ(ReadToEnd(fifo), TinyCleanRun().files.at(".OUTPUT/LUT/f_0000001.dat"));
  close(fifo);
  EXPECT_EQ(early + ReadToEnd(console.read), clean);
  EXPECT_EQ(WaitForChild(trainer), 0);
}

TEST_F(HostileEnvironment, SecondTrainerInTheSameDirectoryStopsBeforeTouchingAnything) {
  PausedTrainer first;
  StartPaused(first);
  Pipe console;
  const pid_t second = Start(console.write);
  console.CloseWrite();
  EXPECT_EQ(ReadToEnd(console.read), fs::canonical(work_).string() + ConsoleText(kWorkDirInUse));
  EXPECT_EQ(WaitForChild(second), 1);
  EXPECT_TRUE(FilesUnder(work_).empty());

  // The first run is unaffected.
  ASSERT_EQ(write(first.input.write, "\n", 1), 1);
  first.input.CloseWrite();
  EXPECT_EQ(first.early + ReadToEnd(first.console.read), TinyCleanRun().console);
  EXPECT_EQ(WaitForChild(first.pid), 0);
  EXPECT_EQ(FilesUnder(work_), TinyCleanRun().files);
}

TEST_F(HostileEnvironment, KilledTrainerLeavesNoLockBehind) {
  PausedTrainer first;
  StartPaused(first);
  ASSERT_EQ(kill(first.pid, SIGKILL), 0);
  EXPECT_EQ(WaitForChild(first.pid), 128 + SIGKILL);
  Pipe console;
  const pid_t next = Start(console.write);
  console.CloseWrite();
  EXPECT_EQ(ReadToEnd(console.read), TinyCleanRun().console);
  EXPECT_EQ(WaitForChild(next), 0);
  EXPECT_EQ(FilesUnder(work_), TinyCleanRun().files);
}

// A file-size limit is a write failure like any other: the file's message, the
// line naming it with the system's reason, whole lines only, status 1.
struct SizeLimitCase {
  const char* name;
  rlim_t limit;  // bytes
  FileTree previous;
  const char* message;
  const char* failingFile;
  int boostLines;  // lines the run adds to boost.dat
};

void PrintTo(const SizeLimitCase& test, std::ostream* out) {
  *out << test.name << ": file size limit " << test.limit << " bytes, " << test.previous.size()
       << " files there before, stops at " << test.failingFile;
}

class FileSizeLimit : public HostileEnvironment,
                      public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(FileSizeLimit, StopsWithTheFileNamedAndWholeLines) {
  const SizeLimitCase& test = GetParam();
  for (const auto& [path, content] : test.previous) WriteFile(work_ / path, content);
  Pipe console;
  ChildSetup setup;
  setup.limits = {{RLIMIT_FSIZE, test.limit}};
  const pid_t trainer = Start(console.write, setup);
  console.CloseWrite();
  const std::string text = ReadToEnd(console.read);
  EXPECT_EQ(WaitForChild(trainer), 1);
  const CleanRun& clean = TinyCleanRun();
  EXPECT_EQ(text, PrefixThrough(clean.console, "Round : 1\r\n") + ConsoleText(test.message) +
                      test.failingFile + ": write failed: File too large\r\n");
  // Round 0's table, cut to the whole lines under the limit.
  const std::string& table = clean.files.at(".OUTPUT/LUT/f_0000000.dat");
  FileTree expected = test.previous;
  expected[".OUTPUT/LUT/f_0000000.dat"] =
      table.size() <= test.limit ? table : table.substr(0, table.rfind('\n', test.limit - 1) + 1);
  if (test.boostLines > 0) {
    expected["OUTPUT/boost.dat"] += FirstLines(clean.files.at("OUTPUT/boost.dat"), test.boostLines);
  }
  EXPECT_EQ(FilesUnder(work_), expected);
}

std::string Repeated(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileSizeLimit,
    ::testing::Values(
        // The first lookup table (342 bytes) crosses the limit.
        SizeLimitCase{"lookup_table", 100, {}, kLutOpenFailed, ".OUTPUT/LUT/f_0000000.dat", 0},
        // The table fits; the first append to a model file of 340 bytes crosses it.
        SizeLimitCase{"model_file",
                      345,
                      {{"OUTPUT/EvaluatedValue.dat", Repeated("0.250000\r\n", 34)}},
                      kModelOpenFailed,
                      "./OUTPUT/EvaluatedValue.dat",
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileEnvironment, TinyThreadStacksChangeNothing) {
  Pipe console;
  ChildSetup setup;
  setup.extraEnvironment = {"OMP_STACKSIZE=16K"};
  const pid_t trainer = Start(console.write, setup);
  console.CloseWrite();
  EXPECT_EQ(ReadToEnd(console.read), TinyCleanRun().console);
  EXPECT_EQ(WaitForChild(trainer), 0);
  EXPECT_EQ(FilesUnder(work_), TinyCleanRun().files);
}

// The trainer waits without spinning whatever wait policy it is handed, and
// the policy changes nothing it prints or writes. The thread runtime's own
// account of its settings, on standard error, shows the policy it ran with.
TEST_F(HostileEnvironment, WaitsPassivelyWhateverPolicyItIsGiven) {
  const fs::path display = work_.string() + ".display";
  const TrainerOutcome run = RunTinyTrainer(
      work_, {"OMP_WAIT_POLICY=active", "GOMP_SPINCOUNT=5", "OMP_DISPLAY_ENV=verbose"},
      {"/bin/sh", "-c", "exec \"$0\" 2> \"$PWD.display\""});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.console, TinyCleanRun().console);
  EXPECT_EQ(FilesUnder(work_), TinyCleanRun().files);
  const std::string settings = ReadFile(display);
  fs::remove(display);
  const std::size_t last = settings.rfind("GOMP_SPINCOUNT = '");
  ASSERT_NE(last, std::string::npos) << settings;
  EXPECT_EQ(settings.substr(last, 21), "GOMP_SPINCOUNT = '0'\n") << settings;
  EXPECT_NE(settings.find("GOMP_SPINCOUNT = '5'"), std::string::npos) << settings;
}

// Running out of memory or threads ends abnormally (SIGABRT), with the console
// as far as the run got and one line saying what ran out. Where exactly a limit
// bites depends on the machine's thread count, so any point of the run is accepted.
struct ShortageCase {
  const char* name;
  rlim_t addressSpace;  // bytes
  std::vector<std::string> environment;
  bool needsThreads;  // whether the shortage shows only when the run has worker threads
};

void PrintTo(const ShortageCase& test, std::ostream* out) {
  *out << test.name << ": address space " << (test.addressSpace >> 20) << " MiB";
  for (const std::string& variable : test.environment) *out << ", " << variable;
}

class Shortage : public HostileEnvironment, public ::testing::WithParamInterface<ShortageCase> {};

TEST_P(Shortage, EndsAbnormallyWithTheConsoleAndOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  const ShortageCase& test = GetParam();
  cpu_set_t cpus;
  if (test.needsThreads && sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) < 2) {
    GTEST_SKIP() << "one CPU: the trainer starts no worker threads";
  }
  Pipe console;
  ChildSetup setup;
  setup.limits = {{RLIMIT_AS, test.addressSpace}};
  setup.extraEnvironment = test.environment;
  const pid_t trainer = Start(console.write, setup);
  console.CloseWrite();
  const std::string text = ReadToEnd(console.read);
  EXPECT_EQ(WaitForChild(trainer), 128 + SIGABRT);
  const std::string lines[] = {"Out of memory\r\n",
                               "Out of threads or memory: the thread runtime could not go on\r\n"};
  bool explained = false;
  for (const std::string& line : lines) {
    if (text.size() < line.size() ||
        text.compare(text.size() - line.size(), line.size(), line) != 0) {
      continue;
    }
    explained = true;
    const std::string before = text.substr(0, text.size() - line.size());
    EXPECT_EQ(TinyCleanRun().console.substr(0, before.size()), before);
  }
  EXPECT_TRUE(explained) << text;
  EXPECT_TRUE(FilesUnder(work_).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Shortage,
                         ::testing::Values(
                             // The thread runtime cannot even set itself up before main.
                             ShortageCase{"memory_before_the_run", 6u << 20, {}, false},
                             // The sample store fits, the extraction's buffers do not.
                             ShortageCase{"memory_during_the_run", 8u << 20, {}, false},
                             // Memory is plentiful, but no worker thread's stack fits.
                             ShortageCase{"threads", rlim_t{1} << 30, {"OMP_STACKSIZE=2G"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trainer
