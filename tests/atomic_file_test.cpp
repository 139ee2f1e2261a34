// Whole-file writes: each failing step is reported as that step with its
// system error, and leaves neither a temporary file nor a changed target.
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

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
  const AtomicWrite outcome = WriteAtomically(path, "new\r\n");
  EXPECT_EQ(outcome.failedStep, AtomicWrite::kDone);
  EXPECT_EQ(outcome.temporary, path.string() + ".tmp");
  EXPECT_EQ(ReadFile(path), "new\r\n");
  EXPECT_FALSE(fs::exists(outcome.temporary));
}

TEST_F(AtomicFileTest, MissingDirectoryFailsAtCreate) {
  const AtomicWrite outcome = WriteAtomically(dir_ / "absent" / "a.txt", "x");
  EXPECT_EQ(outcome.failedStep, AtomicWrite::kCreate);
  EXPECT_EQ(outcome.error, ENOENT);
}

TEST_F(AtomicFileTest, RenameOntoADirectoryFailsAndKeepsItAsItWas) {
  const fs::path path = dir_ / "taken";
  fs::create_directories(path / "inside");
  const AtomicWrite outcome = WriteAtomically(path, "x");
  EXPECT_EQ(outcome.failedStep, AtomicWrite::kRename);
  EXPECT_EQ(outcome.error, EISDIR);
  EXPECT_TRUE(fs::exists(path / "inside"));
  EXPECT_FALSE(fs::exists(outcome.temporary));
  EXPECT_EQ(WriteFileAtomically(path, "x"),
            "cannot write " + path.string() + ": " + std::system_category().message(EISDIR));
}

}  // namespace

}  // namespace trainer
