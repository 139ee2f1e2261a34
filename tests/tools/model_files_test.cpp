// Reading the model files back: what is accepted, and that every damaged file is
// refused with a message naming the file and the line.
#include "tools/model_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// A directory of this process's own: gtest cases run as parallel processes.
fs::path ScratchDir(const std::string& name) {
  return fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
}

struct FeatureCase {
  const char* name;
  std::string text;
  // How many lines, counted from the end of the text, the parser is asked for.
  int rounds;
  std::vector<std::int32_t> features;  // when accepted
  // An empty string marks an accepted case, and only then is `features` compared; after a refusal
  // its contents are left unchecked.
  std::string error;                   // otherwise
};

class FeatureLines : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureLines, AcceptOrNameTheLine) {
  const FeatureCase& c = GetParam();
  std::vector<std::int32_t> features;
  EXPECT_EQ(ParseFeatureLines(c.text, "boost.dat", c.rounds, features), c.error);
  if (c.error.empty()) {
    EXPECT_EQ(features, c.features);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeatureLines,
    ::testing::Values(
        FeatureCase{"last_run_of_two",
                    "   7\r\n9999\r\n  12\r\n12345\r\n120785\r\n",
                    3,
                    {12, 12345, 120785},
                    ""},
        FeatureCase{"lf_line_ends", "   0\n  42\n", 2, {0, 42}, ""},
        FeatureCase{"too_few_lines",
                    "   7\r\n   8\r\n",
                    3,
                    {},
                    "boost.dat has 2 lines; a model of 3 rounds needs at least 3"},
        FeatureCase{"not_a_number",
                    "   7\r\n  1a\r\n",
                    1,
                    {},
                    "boost.dat line 2: '  1a' is not a feature index"},
        FeatureCase{"empty_line",
                    "   7\r\n\r\n   8\r\n",
                    1,
                    {},
                    "boost.dat line 2: '' is not a feature index"},
        FeatureCase{"two_numbers",
                    "   7 8\r\n",
                    1,
                    {},
                    "boost.dat line 1: '   7 8' is not a feature index"},
        FeatureCase{"past_the_last_feature",
                    "120786\r\n",
                    1,
                    {},
                    "boost.dat line 1: feature 120786 is outside 0 ... 120785"},
        FeatureCase{
            "negative", "  -1\r\n", 1, {}, "boost.dat line 1: feature -1 is outside 0 ... 120785"},
        FeatureCase{"cut_off_last_line",
                    "   7\r\n  12",
                    1,
                    {},
                    "boost.dat line 2: the file ends inside the line (no line end)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table as the trainer writes it ("%d %f %f", pos first, CR LF).
std::string TableText(const std::vector<std::pair<double, double>>& posNeg) {
  // A line for a one-digit bin in the uniform table is 21 bytes long: 1 for the bin, 2 spaces, two
  // values of 8 and CR LF. Bins 10 to 15 take 22. The "cut_off" case depends on these lengths.
  std::string text;
  for (std::size_t b = 0; b < posNeg.size(); ++b) {
    char line[64];
    std::snprintf(line, sizeof line, "%zu %f %f\r\n", b, posNeg[b].first, posNeg[b].second);
    text += line;
  }
  return text;
}

// Sixteen times 0.0625 is exactly 1, so both columns pass the sum check, and six decimals print
// 0.0625 without rounding. Tests that change a value have to make up for it elsewhere in the same
// column, unless they want a refusal.
std::vector<std::pair<double, double>> UniformTable() {
  return std::vector<std::pair<double, double>>(kFeatureBins, {0.0625, 0.0625});
}

TEST(LookupTableFile, ReadsTheStoredValuesPositiveFirst) {
  auto values = UniformTable();
  values[0] = {0.0, 0.125};
  // Bins 0 and 15 together still hold 0.125 in each column, as two uniform bins do, so the sums
  // stay 1. The different values in the two columns would expose a swap of pos and neg.
  values[15] = {0.125, 0.0};
  LookupTable table;
  ASSERT_EQ(ParseLookupTable(TableText(values), "f", table), "");
  EXPECT_EQ(table.bins[0].pos, 0.0);
  EXPECT_EQ(table.bins[0].neg, 0.125);
  EXPECT_EQ(table.bins[15].pos, 0.125);
  EXPECT_EQ(table.bins[7].neg, 0.0625);
  // Six decimals round each value; the nearest double of the text is what is read.
  values[1] = {0.1, 0.03};
  // Bins 1 and 2 again share 0.125 per column: 0.1 + 0.025 and 0.03 + 0.095.
  values[2] = {0.025, 0.095};
  ASSERT_EQ(ParseLookupTable(TableText(values), "f", table), "");
  EXPECT_EQ(table.bins[1].pos, 0.1);
  EXPECT_EQ(table.bins[2].neg, 0.095);
}

struct TableCase {
  const char* name;
  std::string text;
  std::string error;
};

class BadLookupTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BadLookupTable, IsRefusedNamingTheLine) {
  LookupTable table;
  EXPECT_EQ(ParseLookupTable(GetParam().text, "LUT/f_0000003.dat", table), GetParam().error);
}

std::string Edited(int line, const std::string& replacement) {
  std::string text = TableText(UniformTable());
  std::size_t start = 0;
  // Each step moves `start` just past the next line feed, so after `line` steps it stands on the
  // first character of the line wanted.
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  return text.replace(start, text.find('\n', start) + 1 - start, replacement);
}

// The "above_one" and "negative" values also spoil their column sums, but the range message is
// expected, so the range check has to come first. The changed neg column adds up to 15 * 0.0625 +
// 0.0725 = 1.01. The cut keeps 336 of 342 bytes, which leaves the last line as "15 0.062500 0.06"
// without its line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLookupTable,
    ::testing::Values(
        TableCase{"fifteen_lines", Edited(15, ""), "LUT/f_0000003.dat has 15 lines, not 16"},
        TableCase{"extra_line", TableText(UniformTable()) + "16 0.0 0.0\r\n",
                  "LUT/f_0000003.dat has 17 lines, not 16"},
        TableCase{"bins_out_of_order", Edited(4, "5 0.062500 0.062500\r\n"),
                  "LUT/f_0000003.dat line 5: bin 5 where bin 4 belongs"},
        TableCase{"missing_value", Edited(2, "2 0.062500\r\n"),
                  "LUT/f_0000003.dat line 3: '2 0.062500' is not 'bin pos neg'"},
        TableCase{"not_finite", Edited(2, "2 nan 0.062500\r\n"),
                  "LUT/f_0000003.dat line 3: '2 nan 0.062500' is not 'bin pos neg'"},
        TableCase{"above_one", Edited(9, "9 1.000001 0.062500\r\n"),
                  "LUT/f_0000003.dat line 10: a value outside 0 ... 1"},
        TableCase{"negative", Edited(9, "9 -0.000001 0.062500\r\n"),
                  "LUT/f_0000003.dat line 10: a value outside 0 ... 1"},
        TableCase{"column_not_summing_to_one", Edited(0, "0 0.062500 0.072500\r\n"),
                  "LUT/f_0000003.dat: the neg column sums to 1.010000, not 1"},
        TableCase{"cut_off", TableText(UniformTable()).substr(0, 16 * 21),
                  "LUT/f_0000003.dat line 16: the file ends inside the line (no line end)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlapLines, ReadsTheLastRoundsAndRefusesOthers) {
  std::vector<double> overlaps;
  ASSERT_EQ(ParseOverlapLines("0.900000\r\n0.500000\r\n1.000000\r\n", "E", 2, overlaps), "");
  EXPECT_EQ(overlaps, (std::vector<double>{0.5, 1.0}));
  // Only one round is asked for, but the line number in the message still counts from the start of
  // the text.
  EXPECT_EQ(ParseOverlapLines("0.5\r\n1.5\r\n", "E", 1, overlaps),
            "E line 2: '1.5' is not an overlap in 0 ... 1");
}

class ModelDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir("model_dir");
    // Clears what an interrupted run with the same process id may have left behind.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "OUTPUT");
    // Opening an ofstream does not create directories, so both must exist before the files are
    // written.
    fs::create_directories(dir_ / ".OUTPUT" / "LUT");
    // The stream is a temporary, so the file is flushed and closed by the end of the statement,
    // before a test reads it.
    std::ofstream(dir_ / "OUTPUT/boost.dat", std::ios::binary) << " 100\r\n   5\r\n 777\r\n";
    for (int r = 0; r < 3; ++r) {
      std::ofstream(LookupTablePath(dir_, r), std::ios::binary) << TableText(UniformTable());
    }
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ModelDirectory, LoadsFeaturesAndTablesOfTheLastRounds) {
  Model model;
  // The fixture has three rounds and two are asked for, so the first feature line, 100, is
  // dropped.
  ASSERT_EQ(LoadModel(dir_, 2, model), "");
  EXPECT_EQ(model.features, (std::vector<std::int32_t>{5, 777}));
  ASSERT_EQ(model.tables.size(), 2u);
  EXPECT_EQ(model.tables[1].bins[3].pos, 0.0625);
  // Only the path is built here; the fixture has no table for round 12.
  EXPECT_EQ(LookupTablePath(dir_, 12), dir_ / ".OUTPUT/LUT/f_0000012.dat");
}

TEST_F(ModelDirectory, MissingFilesAreNamed) {
  fs::remove(LookupTablePath(dir_, 1));
  Model model;
  EXPECT_EQ(LoadModel(dir_, 2, model),
            "cannot open " + LookupTablePath(dir_, 1).string() + ": No such file or directory");
  // Table 1 is still missing at this point, yet the message must name boost.dat, so the features
  // are read before the tables.
  fs::remove(dir_ / "OUTPUT/boost.dat");
  EXPECT_EQ(LoadModel(dir_, 2, model),
            "cannot open " + (dir_ / "OUTPUT/boost.dat").string() + ": No such file or directory");
}

}  // namespace
