// Reading the model files back: what is accepted, and that every damaged file is
// refused with a message naming the file and the line.
#include "model/model_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/model_loader.h"
#include "model/overlap_range.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// A directory of this process's own: gtest cases run as parallel processes.
fs::path ScratchDir(const std::string& name) {
  return fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
}

struct FeatureCase {
  const char* name;
  std::string text;
  int rounds;
  std::vector<std::int32_t> features;  // when accepted
  std::string error;                   // otherwise
};

void PrintTo(const FeatureCase& c, std::ostream* os) {
  *os << c.name << ": text " << ::testing::PrintToString(c.text) << ", rounds " << c.rounds;
}

class FeatureLines : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureLines, AcceptOrNameTheLine) {
  const FeatureCase& c = GetParam();
  std::vector<std::int32_t> features;
  EXPECT_EQ(ParseFeatureLines(c.text, "boost.dat", c.rounds, features).message(), c.error);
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
  std::string text;
  for (std::size_t b = 0; b < posNeg.size(); ++b) {
    char line[64];
    std::snprintf(line, sizeof line, "%zu %f %f\r\n", b, posNeg[b].first, posNeg[b].second);
    text += line;
  }
  return text;
}

std::vector<std::pair<double, double>> UniformTable() {
  return std::vector<std::pair<double, double>>(kFeatureBins, {0.0625, 0.0625});
}

TEST(LookupTableFile, ReadsTheStoredValuesPositiveFirst) {
  auto values = UniformTable();
  values[0] = {0.0, 0.125};
  values[15] = {0.125, 0.0};
  LookupTable table;
  ASSERT_EQ(ParseLookupTable(TableText(values), "f", table).message(), "");
  EXPECT_EQ(table.bins[0].pos, 0.0);
  EXPECT_EQ(table.bins[0].neg, 0.125);
  EXPECT_EQ(table.bins[15].pos, 0.125);
  EXPECT_EQ(table.bins[7].neg, 0.0625);
  // Six decimals round each value; the nearest double of the text is what is read.
  values[1] = {0.1, 0.03};
  values[2] = {0.025, 0.095};
  ASSERT_EQ(ParseLookupTable(TableText(values), "f", table).message(), "");
  EXPECT_EQ(table.bins[1].pos, 0.1);
  EXPECT_EQ(table.bins[2].neg, 0.095);
}

struct TableCase {
  const char* name;
  std::string text;
  std::string error;
};

// A whole table is too long to show; the message it must draw names what is wrong.
void PrintTo(const TableCase& c, std::ostream* os) {
  *os << c.name << ": refused with " << ::testing::PrintToString(c.error);
}

class BadLookupTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BadLookupTable, IsRefusedNamingTheLine) {
  LookupTable table;
  EXPECT_EQ(ParseLookupTable(GetParam().text, "LUT/f_0000003.dat", table).message(),
            GetParam().error);
}

std::string Edited(int line, const std::string& replacement) {
  std::string text = TableText(UniformTable());
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  return text.replace(start, text.find('\n', start) + 1 - start, replacement);
}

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
  ASSERT_EQ(ParseOverlapLines("0.900000\r\n0.500000\r\n1.000000\r\n", "E", 2, overlaps).message(),
            "");
  EXPECT_EQ(overlaps, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(ParseOverlapLines("0.5\r\n1.5\r\n", "E", 1, overlaps).message(),
            "E line 2: '1.5' is not an overlap in 0 ... 1");
}

// Round k of a made-up run: a table whose overlap differs from round to round,
// written with the trainer's formats.
std::vector<std::pair<double, double>> RoundTable(int k) {
  auto values = UniformTable();
  const double moved = 0.001 * (k + 1);
  values[0].second = 0.0625 - moved;
  values[1].second = 0.0625 + moved;
  return values;
}

std::string OverlapLine(const std::vector<std::pair<double, double>>& posNeg) {
  double overlap = 0.0;
  for (const auto& [pos, neg] : posNeg) overlap += std::sqrt(pos * neg);
  char line[32];
  std::snprintf(line, sizeof line, "%f\r\n", overlap);
  return line;
}

void Append(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// What a trainer run of `rounds` rounds leaves, its tables the made-up run's
// from round `firstTable`, its features 100 + firstTable + k.
void TrainerRun(const fs::path& dir, int rounds, int firstTable = 0) {
  for (int r = 0; r < rounds; ++r) {
    const auto table = RoundTable(firstTable + r);
    WriteFile(LookupTablePath(dir, r), TableText(table));
    char line[16];
    std::snprintf(line, sizeof line, "%4d\r\n", 100 + firstTable + r);
    Append(dir / "OUTPUT/boost.dat", line);
    Append(dir / "OUTPUT/EvaluatedValue.dat", OverlapLine(table));
  }
}

class ModelDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ScratchDir("model_dir");
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "OUTPUT");
    fs::create_directories(dir_ / ".OUTPUT" / "LUT");
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ModelDirectory, LoadsTheLastRunOrItsFirstRounds) {
  TrainerRun(dir_, 2, 10);  // an earlier run, whose lines come first
  TrainerRun(dir_, 3);
  Model model;
  ASSERT_EQ(LoadModel(dir_, kAllRounds, model).message(), "");
  EXPECT_EQ(model.features, (std::vector<std::int32_t>{100, 101, 102}));
  ASSERT_EQ(model.tables.size(), 3u);
  EXPECT_EQ(model.tables[2].bins[1].neg, 0.0655);
  EXPECT_EQ(model.tables[2].bins[3].pos, 0.0625);
  EXPECT_EQ(model.overlaps.size(), 3u);
  ASSERT_EQ(LoadModel(dir_, 2, model).message(), "");
  EXPECT_EQ(model.features, (std::vector<std::int32_t>{100, 101}));
  EXPECT_EQ(model.tables.size(), 2u);
  EXPECT_EQ(model.tables[1].bins[1].neg, 0.0645);
  EXPECT_EQ(LookupTablePath(dir_, 12), dir_ / ".OUTPUT/LUT/f_0000012.dat");
}

TEST_F(ModelDirectory, MissingFilesAreNamed) {
  TrainerRun(dir_, 2);
  Model model;
  fs::remove(dir_ / "OUTPUT/EvaluatedValue.dat");
  EXPECT_EQ(LoadModel(dir_, kAllRounds, model).message(),
            "cannot open " + (dir_ / "OUTPUT/EvaluatedValue.dat").string() +
                ": No such file or directory");
  fs::remove(dir_ / "OUTPUT/boost.dat");
  TrainerRun(dir_, 2);
  fs::remove(LookupTablePath(dir_, 0));
  EXPECT_EQ(LoadModel(dir_, kAllRounds, model).message(),
            "no look-up tables: " + LookupTablePath(dir_, 0).string() +
                " does not exist; give --model the working directory of a training run");
  fs::remove(dir_ / "OUTPUT/boost.dat");
  EXPECT_EQ(LoadModel(dir_, 2, model).message(),
            "cannot open " + (dir_ / "OUTPUT/boost.dat").string() + ": No such file or directory");
}

// Only the names the trainer writes count, up to the first one missing.
TEST_F(ModelDirectory, CountsTheTablesInSequenceByTheirNamesAlone) {
  TrainerRun(dir_, 3);
  const fs::path lut = LookupTablePath(dir_, 0).parent_path();
  for (const char* other : {"f_0000003.dat.tmp", "f_3.dat", "f_00000003.dat", "g_0000003.dat"}) {
    WriteFile(lut / other, "");
  }
  fs::create_directory(lut / "f_0000005.dat");  // after a gap
  EXPECT_EQ(CountLookupTables(dir_), 3);
  fs::create_symlink(dir_ / "absent.dat", LookupTablePath(dir_, 3));
  fs::create_directory(LookupTablePath(dir_, 4));
  EXPECT_EQ(CountLookupTables(dir_), 6);
  EXPECT_EQ(CountLookupTables(dir_ / "elsewhere"), 0);
}

struct DamageCase {
  const char* name;
  void (*make)(const fs::path& dir);
  int rounds;
  std::string error;  // "{D}" stands for the model directory
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name << ": loaded with ";
  if (c.rounds == kAllRounds) {
    *os << "all rounds";
  } else {
    *os << "--rounds " << c.rounds;
  }
}

class NotWholeModel : public ::testing::TestWithParam<DamageCase> {};

TEST_P(NotWholeModel, IsRefusedSayingWhereAndWhatToDo) {
  const fs::path dir = ScratchDir(std::string("damaged_") + GetParam().name);
  fs::remove_all(dir);
  fs::create_directories(dir / "OUTPUT");
  fs::create_directories(dir / ".OUTPUT" / "LUT");
  GetParam().make(dir);
  std::string expected = GetParam().error;
  for (std::size_t at; (at = expected.find("{D}")) != std::string::npos;) {
    expected.replace(at, 3, dir.string());
  }
  // The tables are read by several threads; the failure named is still the first.
  for (const int threads : {1, 4}) {
    Model model;
    EXPECT_EQ(LoadModel(dir, GetParam().rounds, model, threads).message(), expected) << threads;
  }
  fs::remove_all(dir);
}

constexpr char kRetrain[] =
    "; retrain, in a working directory whose OUTPUT/ and .OUTPUT/LUT/ start empty";

INSTANTIATE_TEST_SUITE_P(
    Cases, NotWholeModel,
    ::testing::Values(
        // A shorter run after a longer one: the first LUT files are the new
        // run's, the last N lines start inside the old run.
        DamageCase{"mixed_runs",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     TrainerRun(dir, 2, 5);
                   },
                   kAllRounds,
                   "round 1: {D}/.OUTPUT/LUT/f_0000000.dat has an overlap of 0.999847 ... "
                   "0.999864 but line 3 of {D}/OUTPUT/EvaluatedValue.dat says 0.999964, so "
                   "they come from different runs" +
                       std::string(kRetrain)},
        // EvaluatedValue.dat could not be appended to in the last round.
        DamageCase{"boost_dat_one_line_longer",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     Append(dir / "OUTPUT/boost.dat", " 103\r\n");
                   },
                   2,
                   "{D}/OUTPUT/boost.dat has 4 lines and {D}/OUTPUT/EvaluatedValue.dat has 3: "
                   "the model files do not end on the same round (a run stopped between "
                   "writing them)" +
                       std::string(kRetrain)},
        // A link that leads nowhere is a LUT file, not the end of the run.
        DamageCase{"dangling_lut_link",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     fs::remove(LookupTablePath(dir, 1));
                     fs::create_symlink(dir / "absent.dat", LookupTablePath(dir, 1));
                   },
                   kAllRounds,
                   "round 2: cannot open {D}/.OUTPUT/LUT/f_0000001.dat: No such file or directory; "
                   "retrain, or give --rounds 1 for the first 1 round, which is whole"},
        DamageCase{"lut_file_of_another_run",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     WriteFile(LookupTablePath(dir, 1), TableText(RoundTable(7)));
                   },
                   kAllRounds,
                   "round 2: {D}/.OUTPUT/LUT/f_0000001.dat has an overlap of 0.999734 ... "
                   "0.999751 but line 2 of {D}/OUTPUT/EvaluatedValue.dat says 0.999984, so "
                   "they come from different runs; retrain, or give --rounds 1 for the first 1 "
                   "round, which is whole"},
        // Killed after the round's LUT file, before its model lines.
        DamageCase{"killed_after_the_lut_file",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     WriteFile(LookupTablePath(dir, 3), TableText(RoundTable(3)));
                   },
                   2,
                   "round 4: {D}/.OUTPUT/LUT/f_0000003.dat has no line in {D}/OUTPUT/boost.dat "
                   "(4 LUT files in sequence, 3 model lines): a run ended part-way or the LUT "
                   "files come from another run" +
                       std::string(kRetrain)},
        DamageCase{"damaged_lut_file",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     WriteFile(LookupTablePath(dir, 1), TableText(RoundTable(1)).substr(0, 40));
                   },
                   kAllRounds,
                   "round 2: {D}/.OUTPUT/LUT/f_0000001.dat line 2: the file ends inside the "
                   "line (no line end); retrain, or give --rounds 1 for the first 1 round, "
                   "which is whole"},
        // Rounds 30 and 36 are bad, in different threads' shares of the tables.
        DamageCase{"two_bad_rounds",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 40);
                     WriteFile(LookupTablePath(dir, 35), "");
                     WriteFile(LookupTablePath(dir, 29), TableText(RoundTable(7)));
                   },
                   kAllRounds,
                   "round 30: {D}/.OUTPUT/LUT/f_0000029.dat has an overlap of 0.999734 ... "
                   "0.999751 but line 30 of {D}/OUTPUT/EvaluatedValue.dat says 0.996104, so "
                   "they come from different runs; retrain, or give --rounds 29 for the first 29 "
                   "rounds, which are whole"},
        DamageCase{"lut_file_above_its_cap",
                   [](const fs::path& dir) {
                     TrainerRun(dir, 3);
                     WriteFile(LookupTablePath(dir, 2), std::string((1 << 20) + 1, '0'));
                   },
                   kAllRounds,
                   "round 3: {D}/.OUTPUT/LUT/f_0000002.dat: larger than 1 MiB, the most a "
                   "look-up table file may hold; retrain, or give --rounds 2 for the first 2 "
                   "rounds, which are whole"},
        DamageCase{"more_rounds_than_the_run", [](const fs::path& dir) { TrainerRun(dir, 3); }, 4,
                   "--rounds 4 asks for more rounds than the last run has (3, LUT files "
                   "{D}/.OUTPUT/LUT/f_0000000.dat ... f_0000002.dat)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoredOverlapRange, HoldsTheOverlapOfEveryTableThatRoundsToTheStoredOne) {
  // A bin whose value rounds to 0 moves its term by up to sqrt(0.5e-6).
  std::vector<std::pair<double, double>> values = UniformTable();
  values[0] = {0.0000004, 0.1249996};
  values[1] = {0.1249996, 0.0000004};
  values[2] = {0.0625004, 0.0624996};
  LookupTable exact;
  for (int b = 0; b < kFeatureBins; ++b) exact.bins[b] = {values[b].second, values[b].first};
  double overlap = 0.0;
  for (const BinPair& bin : exact.bins) overlap += std::sqrt(bin.neg * bin.pos);
  LookupTable stored;
  ASSERT_EQ(ParseLookupTable(TableText(values), "f", stored).message(), "");
  char line[32];
  std::snprintf(line, sizeof line, "%f", overlap);
  const double written = std::stod(line);
  const OverlapRange range = StoredOverlapRange(stored);
  EXPECT_LE(range.low, written);
  EXPECT_GE(range.high, written);
  // A table without values near 0 pins its overlap down to a few units of the
  // sixth decimal, so a table and the overlap of another round rarely pass.
  ASSERT_EQ(ParseLookupTable(TableText(RoundTable(0)), "f", stored).message(), "");
  const OverlapRange tight = StoredOverlapRange(stored);
  EXPECT_LT(tight.high - tight.low, 2e-5);
}

}  // namespace

}  // namespace trainer
