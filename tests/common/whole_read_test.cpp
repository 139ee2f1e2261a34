// A whole-file read gives the file's bytes unchanged; a file it cannot open
// fails naming the path and the system's reason, and a path that names no
// regular file, or a file above its cap, is refused unread and without waiting.
#include "common/whole_read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "reference/test_files.h"

namespace trainer {

namespace {

TEST(ReadWholeFile, GivesTheBytesUnchanged) {
  const TemporaryDirectory temp("whole_read_test");
  std::string large(300000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7919 % 256);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"line ends", "a\r\nb\nc\rd\r\n\x1a"},
      {"NUL and high bytes", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
      {"larger than any stream buffer", large},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = temp.path() / c.name;
    WriteFile(path, c.bytes);
    std::string read = "left over from before";
    const Status status = ReadWholeFile(path, kModelFileCap, read);
    EXPECT_TRUE(status.ok()) << c.name << ": " << status.message();
    EXPECT_EQ(read, c.bytes) << c.name;
  }
}

TEST(ReadWholeFile, AMissingFileNamesThePathAndTheReason) {
  const TemporaryDirectory temp("whole_read_test");
  const std::filesystem::path path = temp.path() / "absent.png";
  std::string bytes;
  const Status status = ReadWholeFile(path, kModelFileCap, bytes);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "cannot open " + path.string() + ": No such file or directory");
  EXPECT_EQ(status.systemError(), ENOENT);
}

// Every kind of path that is no file to read, and sizes about a cap: none is
// read, a FIFO without a writer does not hold the reader up, and the cap is
// judged before any buffer is made (a sparse file of the cap's size plus one).
TEST(ReadWholeFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  const TemporaryDirectory temp("whole_read_test");
  const std::filesystem::path fifo = temp.path() / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::filesystem::path socketPath = temp.path() / "socket";
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  constexpr FileCap kTinyCap{std::uint64_t{1} << 20, "a test file"};
  const std::filesystem::path atCap = temp.path() / "at_cap";
  const std::filesystem::path overCap = temp.path() / "over_cap";
  const std::filesystem::path overModelCap = temp.path() / "over_model_cap";
  WriteFile(atCap, "");
  WriteFile(overCap, "");
  WriteFile(overModelCap, "");
  std::filesystem::resize_file(atCap, kTinyCap.bytes);
  std::filesystem::resize_file(overCap, kTinyCap.bytes + 1);
  std::filesystem::resize_file(overModelCap, kModelFileCap.bytes + 1);
  const struct {
    std::filesystem::path path;
    FileCap cap;
    std::string detail;  // after "<path>: "; empty for a file that is read
  } cases[] = {
      {temp.path(), kModelFileCap, "is a directory, not a regular file"},
      {fifo, kTruthFileCap, "is a FIFO, not a regular file"},
      {"/dev/zero", kImageFileCap, "is a character device, not a regular file"},
      {"/dev/null", kLogFileCap, "is a character device, not a regular file"},
      {socketPath, kRatesFileCap, "is a socket, not a regular file"},
      {overCap, kTinyCap, "larger than 1 MiB, the most a test file may hold"},
      {overModelCap, kModelFileCap, "larger than 256 MiB, the most a model file may hold"},
      {atCap, kTinyCap, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string bytes;
    const Status status = ReadWholeFile(c.path, c.cap, bytes);
    if (c.detail.empty()) {
      EXPECT_TRUE(status.ok()) << status.message();
      EXPECT_EQ(bytes, std::string(kTinyCap.bytes, '\0'));
    } else {
      EXPECT_EQ(status.message(), c.path.string() + ": " + c.detail);
      EXPECT_EQ(status.systemError(), 0);
    }
  }
  close(listening);
}

// A file that holds more than its size said when it was opened (one that grows
// while it is read; a /proc file, whose size is 0) is stopped by the count of
// what was read, with the buffer no larger than the cap and a byte.
TEST(ReadRegularFile, StopsAFileThatGrowsPastTheCap) {
  constexpr FileCap kTinyCap{100, "a test file"};
  std::string buffer;
  std::size_t length = 0;
  ReadStep step{};
  const std::string proc = "/proc/self/maps";
  const Status status = ReadRegularFile(proc, kTinyCap, buffer, length, step);
  EXPECT_EQ(status.message(), proc + ": larger than 100 bytes, the most a test file may hold");
  EXPECT_EQ(step, ReadStep::kRefused);
  EXPECT_LE(buffer.size(), kTinyCap.bytes + 1);
}

}  // namespace

}  // namespace trainer
