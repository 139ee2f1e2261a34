// Whole-file writes: each failing step is reported as that step, naming the
// file it wrote, with its system error, and leaves neither a temporary file nor
// a changed target; the temporary file is new, never a planted one, and
// writers of the same path at the same time each rename a whole file of their own.
#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "reference/test_files.h"

namespace trainer {

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  const TemporaryDirectory temp_{"atomic_file_test"};
  const fs::path dir_ = temp_.path();

  int Entries() const {
    return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
};

// The message of a failed step on the temporary file of `path`:
// "cannot <step> '<path>.XXXXXXXX.tmp': <reason>" with the random letters masked.
void ExpectTemporaryFailure(const Status& status, const std::string& step, const fs::path& path,
                            int error) {
  EXPECT_EQ(MaskTemporaryNames(status.message()),
            "cannot " + step + " '" + path.string() +
                ".XXXXXXXX.tmp': " + std::system_category().message(error));
  EXPECT_EQ(status.systemError(), error);
}

// WriteFileAtomically's form of the same: "cannot write <path>.XXXXXXXX.tmp: <reason>".
void ExpectTemporaryNamed(const Status& status, const fs::path& path, int error) {
  EXPECT_EQ(
      MaskTemporaryNames(status.message()),
      "cannot write " + path.string() + ".XXXXXXXX.tmp: " + std::system_category().message(error));
  EXPECT_EQ(status.systemError(), error);
}

TEST_F(AtomicFileTest, ReplacesTheFileWholeAndLeavesNoTemporary) {
  const fs::path path = dir_ / "a.txt";
  std::ofstream(path) << "old contents, longer than the new";
  const Status written = WriteAtomically(path, "new\r\n");
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicFileTest, MissingDirectoryFailsAtCreate) {
  const fs::path path = dir_ / "absent" / "a.txt";
  ExpectTemporaryFailure(WriteAtomically(path, "x"), "create", path, ENOENT);
  ExpectTemporaryNamed(WriteFileAtomically(path, "x"), path, ENOENT);
}

TEST_F(AtomicFileTest, RenameOntoADirectoryFailsAndKeepsItAsItWas) {
  const fs::path path = dir_ / "taken";
  fs::create_directories(path / "inside");
  ExpectTemporaryFailure(WriteAtomically(path, "x"), "rename", path, EISDIR);
  EXPECT_TRUE(fs::exists(path / "inside"));
  EXPECT_EQ(Entries(), 1);
  const Status byPath = WriteFileAtomically(path, "x");
  EXPECT_EQ(byPath.message(),
            "cannot write " + path.string() + ": " + std::system_category().message(EISDIR));
  EXPECT_EQ(byPath.systemError(), EISDIR);
}

// The temporary file's write fails (past a file-size limit): the earlier file
// stays as it was, and the message names the temporary file that failed.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheEarlierFileAsItWas) {
  const fs::path path = dir_ / "kept.csv";
  WriteFile(path, "earlier\n");
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{.rlim_cur = 4, .rlim_max = limit.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status written = WriteAtomically(path, "longer than four bytes\n");
  const Status byFile = WriteFileAtomically(path, "longer than four bytes\n");
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  ExpectTemporaryFailure(written, "write", path, EFBIG);
  ExpectTemporaryNamed(byFile, path, EFBIG);
  EXPECT_EQ(ReadFile(path), "earlier\n");
  EXPECT_EQ(Entries(), 1);
}

// Another user can plant a link at a name beside the output, such as the
// "<path>.tmp" that earlier versions used: it is neither followed nor replaced.
TEST_F(AtomicFileTest, APlantedLinkBesideThePathIsNeverFollowed) {
  const fs::path victim = dir_ / "victim";
  WriteFile(victim, "precious\n");
  const fs::path path = dir_ / "dets.csv";
  fs::create_symlink(victim, path.string() + ".tmp");
  for (int i = 0; i < 3; ++i) {
    const Status written = WriteFileAtomically(path, "scene,x\n");
    EXPECT_TRUE(written.ok()) << written.message();
  }
  EXPECT_EQ(ReadFile(victim), "precious\n");
  EXPECT_EQ(fs::read_symlink(path.string() + ".tmp"), victim);
  EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
  EXPECT_EQ(ReadFile(path), "scene,x\n");
  EXPECT_EQ(Entries(), 3);
}

// Writers of the same path at once: each write succeeds, and the path ends up
// holding one writer's bytes whole, never a mixture or a truncated file.
TEST_F(AtomicFileTest, ConcurrentWritersLeaveOneCompleteFile) {
  const fs::path path = dir_ / "shared.csv";
  constexpr int kWriters = 8;
  std::vector<std::string> contents;
  for (int w = 0; w < kWriters; ++w)
    contents.push_back(std::string((kWriters - w) * 20000, 'a' + w));
  std::vector<int> failures(kWriters, 0);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) failures[w] += WriteAtomically(path, contents[w]).ok() ? 0 : 1;
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << "writer " << w;
  const std::string result = ReadFile(path);
  EXPECT_NE(std::find(contents.begin(), contents.end(), result), contents.end())
      << result.size() << " bytes, starting '" << result.substr(0, 1) << "'";
  EXPECT_EQ(Entries(), 1);
}

// The new file's permission bits are the mode less the umask, as before.
TEST_F(AtomicFileTest, PermissionBitsAreTheModeLessTheUmask) {
  const mode_t previous = umask(027);
  const Status shared = WriteAtomically(dir_ / "shared", "x", 0666);
  const Status plain = WriteAtomically(dir_ / "plain", "x");
  umask(previous);
  ASSERT_TRUE(shared.ok() && plain.ok());
  EXPECT_EQ(fs::status(dir_ / "shared").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(dir_ / "plain").permissions(), fs::perms(0640));
  umask(022);
  ASSERT_TRUE(WriteAtomically(dir_ / "shared", "y", 0666).ok());
  umask(previous);
  EXPECT_EQ(fs::status(dir_ / "shared").permissions(), fs::perms(0644));
}

// A device is written in place, so a failed write names the device itself.
TEST_F(AtomicFileTest, AFullDeviceFailsAtWriteNamingTheDevice) {
  const Status written = WriteAtomically("/dev/full", "x");
  EXPECT_EQ(written.message(),
            "cannot write '/dev/full': " + std::system_category().message(ENOSPC));
  EXPECT_EQ(written.systemError(), ENOSPC);
}

// A path to a FIFO or a device (/dev/stdout, a link to /dev/null) is written
// into, never replaced: renaming over it would destroy what it names.
TEST_F(AtomicFileTest, WritesIntoAFifoOrADeviceInPlace) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader is open before the write, so the write cannot block and the
  // bytes wait in the pipe.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Status intoFifo = WriteAtomically(fifo, "through the pipe\r\n");
  char buffer[64];
  const ssize_t n = read(reader, buffer, sizeof buffer);
  close(reader);
  const std::string received(buffer, n > 0 ? n : 0);
  EXPECT_TRUE(intoFifo.ok()) << intoFifo.message();
  EXPECT_EQ(received, "through the pipe\r\n");
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(fifo.string() + ".tmp"));

  const fs::path device = dir_ / "null";
  fs::create_symlink("/dev/null", device);
  EXPECT_TRUE(WriteFileAtomically(device, "gone").ok());
  EXPECT_EQ(fs::symlink_status(device).type(), fs::file_type::symlink);
  EXPECT_EQ(fs::status(device).type(), fs::file_type::character);
  EXPECT_FALSE(fs::exists(device.string() + ".tmp"));
}

}  // namespace

}  // namespace trainer
