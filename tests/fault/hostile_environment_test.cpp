// The tiny trainer in surroundings a user may give it by accident: a console
// pipe that is closed or read slowly, another trainer in the same directory,
// resource limits. Each run must either end exactly as a clean run or stop the
// documented way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "common/messages.h"
#include "fault/child_process.h"
#include "fault/tiny_trainer_run.h"

namespace fs = std::filesystem;

namespace {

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

  fs::path work_;
};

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

}  // namespace
