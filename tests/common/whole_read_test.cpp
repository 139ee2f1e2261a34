// A whole-file read gives the file's bytes unchanged, and a file it cannot open
// fails naming the path and the system's reason.
#include "common/whole_read.h"

#include <gtest/gtest.h>

#include <cerrno>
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
    const Status status = ReadWholeFile(path, read);
    EXPECT_TRUE(status.ok()) << c.name << ": " << status.message();
    EXPECT_EQ(read, c.bytes) << c.name;
  }
}

TEST(ReadWholeFile, AMissingFileNamesThePathAndTheReason) {
  const TemporaryDirectory temp("whole_read_test");
  const std::filesystem::path path = temp.path() / "absent.png";
  std::string bytes;
  const Status status = ReadWholeFile(path, bytes);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "cannot open " + path.string() + ": No such file or directory");
  EXPECT_EQ(status.systemError(), ENOENT);
}

}  // namespace

}  // namespace trainer
