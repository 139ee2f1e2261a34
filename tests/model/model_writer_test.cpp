// The trainer's writes of a round, relative to the working directory: the exact
// bytes of the LUT file and of the lines appended to the model files, and a
// failure as a Status that names the file and its reason and keeps the errno.
// What a whole run prints and leaves when each of its file calls fails is
// tests/fault's; this is the writer's own contract.
#include "model/model_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "reference/test_files.h"

namespace trainer {

namespace {

namespace fs = std::filesystem;

// Bin b: pos b / 120, neg (15 - b) / 120, so each column sums to 1 and most
// values need rounding to six decimals.
LookupTable RampTable() {
  LookupTable table;
  for (int b = 0; b < kFeatureBins; ++b) table.bins[b] = {(15 - b) / 120.0, b / 120.0};
  return table;
}

constexpr char kRampTableText[] =
    "0 0.000000 0.125000\r\n"
    "1 0.008333 0.116667\r\n"
    "2 0.016667 0.108333\r\n"
    "3 0.025000 0.100000\r\n"
    "4 0.033333 0.091667\r\n"
    "5 0.041667 0.083333\r\n"
    "6 0.050000 0.075000\r\n"
    "7 0.058333 0.066667\r\n"
    "8 0.066667 0.058333\r\n"
    "9 0.075000 0.050000\r\n"
    "10 0.083333 0.041667\r\n"
    "11 0.091667 0.033333\r\n"
    "12 0.100000 0.025000\r\n"
    "13 0.108333 0.016667\r\n"
    "14 0.116667 0.008333\r\n"
    "15 0.125000 0.000000\r\n";

class ModelWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "OUTPUT");
    fs::create_directories(dir_ / ".OUTPUT" / "LUT");
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(start_); }

  const TemporaryDirectory temp_{"model_writer_test"};
  const fs::path dir_ = temp_.path();
  const fs::path start_ = fs::current_path();
};

TEST_F(ModelWriterTest, RoundsGiveExactlyTheFilesBytes) {
  // An earlier run's lines stay in front; a LUT file of the same round is replaced.
  WriteFile("OUTPUT/boost.dat", "  12\r\n");
  WriteFile("OUTPUT/EvaluatedValue.dat", "0.500000\r\n");
  WriteFile(".OUTPUT/LUT/f_0000012.dat", std::string(1000, 'x'));
  ASSERT_TRUE(WriteLookupTable(12, RampTable()).ok());
  ASSERT_TRUE(AppendModelLines(7, 0.25).ok());
  ASSERT_TRUE(AppendModelLines(120785, 0.9999996).ok());
  const std::map<std::string, std::string> expected = {
      {".OUTPUT/LUT/f_0000012.dat", kRampTableText},
      {"OUTPUT/boost.dat", "  12\r\n   7\r\n120785\r\n"},
      {"OUTPUT/EvaluatedValue.dat", "0.500000\r\n0.250000\r\n1.000000\r\n"}};
  EXPECT_EQ(FilesUnder(dir_), expected);
}

struct FailureCase {
  const char* name;
  std::function<void()> arrange;
  std::function<Status()> write;
  std::string message;  // before the system's wording of `error`
  int error;
  std::map<std::string, std::string> files;  // what the failure leaves
};

class WriterFailure : public ModelWriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailure, NamesTheFileAndReasonAndTouchesNoLaterFile) {
  const FailureCase& test = GetParam();
  test.arrange();
  const Status status = test.write();
  EXPECT_EQ(status.message(), test.message + SystemErrorText(test.error));
  EXPECT_EQ(status.systemError(), test.error);
  EXPECT_EQ(FilesUnder(dir_), test.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WriterFailure,
    ::testing::Values(FailureCase{"lut_directory_missing",
                                  [] { fs::remove(".OUTPUT/LUT"); },
                                  [] { return WriteLookupTable(0, RampTable()); },
                                  ".OUTPUT/LUT/f_0000000.dat: open failed: ",
                                  ENOENT,
                                  {}},
                      FailureCase{"boost_file_a_directory",
                                  [] { fs::create_directory("OUTPUT/boost.dat"); },
                                  [] { return AppendModelLines(7, 0.25); },
                                  "./OUTPUT/boost.dat: open failed: ",
                                  EISDIR,
                                  {}},
                      FailureCase{"evaluated_value_file_a_directory",
                                  [] { fs::create_directory("OUTPUT/EvaluatedValue.dat"); },
                                  [] { return AppendModelLines(7, 0.25); },
                                  "./OUTPUT/EvaluatedValue.dat: open failed: ",
                                  EISDIR,
                                  {{"OUTPUT/boost.dat", "   7\r\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trainer
