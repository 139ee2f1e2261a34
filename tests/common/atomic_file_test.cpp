// Whole-file writes: each failing step is reported as that step, naming the
// file it wrote, with its system error, and leaves neither a temporary file nor
// a changed target.
#include "common/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "reference/test_files.h"

namespace trainer {

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  const TemporaryDirectory temp_{"atomic_file_test"};
  const fs::path dir_ = temp_.path();
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeAndLeavesNoTemporary) {
  const fs::path path = dir_ / "a.txt";
  std::ofstream(path) << "old contents, longer than the new";
  const Status written = WriteAtomically(path, "new\r\n");
  EXPECT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(AtomicFileTest, MissingDirectoryFailsAtCreate) {
  const fs::path path = dir_ / "absent" / "a.txt";
  const Status written = WriteAtomically(path, "x");
  EXPECT_EQ(written.message(),
            "cannot create '" + path.string() + ".tmp': " + std::system_category().message(ENOENT));
  EXPECT_EQ(written.systemError(), ENOENT);
}

TEST_F(AtomicFileTest, RenameOntoADirectoryFailsAndKeepsItAsItWas) {
  const fs::path path = dir_ / "taken";
  fs::create_directories(path / "inside");
  const Status written = WriteAtomically(path, "x");
  EXPECT_EQ(written.message(),
            "cannot rename '" + path.string() + ".tmp': " + std::system_category().message(EISDIR));
  EXPECT_EQ(written.systemError(), EISDIR);
  EXPECT_TRUE(fs::exists(path / "inside"));
  EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  const Status byPath = WriteFileAtomically(path, "x");
  EXPECT_EQ(byPath.message(),
            "cannot write " + path.string() + ": " + std::system_category().message(EISDIR));
  EXPECT_EQ(byPath.systemError(), EISDIR);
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
