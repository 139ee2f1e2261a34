// Every tool's command line: what --help shows, the one-line message and
// status of each kind of mistake, and integer options read as decimal.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <tuple>

#include "detect_fixtures.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Standard output and standard error are kept apart so that a test can require one of them to be
// empty. A run that did not exit normally has status -1, which equals no status a test here
// expects.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a tool of this build in a scratch directory of this process's own.
Outcome RunTool(const std::string& tool, const std::string& arguments) {
  // The process id keeps test processes running side by side out of each other's directory.
  const fs::path dir = fs::path(::testing::TempDir()) / ("cli_" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The redirections come after the cd, so out and err land in the scratch directory. The
  // arguments are left unquoted so that the shell splits them into words.
  const std::string command = "cd '" + dir.string() + "' && '" + TOOLS_DIR + "/" + tool + "' " +
                              arguments + " > out 2> err";
  // std::system returns a wait status, not an exit code, so it has to be decoded before a test can
  // compare it with 0 or 2.
  const int raw = std::system(command.c_str());
  // Both files are read here, before remove_all below deletes them.
  Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out"),
                  ReadFile(dir / "err")};
  fs::remove_all(dir);
  return outcome;
}

// One tool and a piece of text that its --help must contain, matched as it stands, spaces and
// newlines included.
struct HelpCase {
  const char* tool;
  const char* shows;  // an option with its default
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of HelpCase.
// PrintToString quotes the text and escapes its newlines, which keeps a case on one line.
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.tool << " --help, showing " << ::testing::PrintToString(std::string(c.shows));
}

// Instantiated twice below, for defaults and for input caps. import_images, score_model and
// training_report are in both, and the instantiation's prefix tells their tests apart.
class Help : public ::testing::TestWithParam<HelpCase> {};

TEST_P(Help, ExitsZeroShowingTheDefaults) {
  const Outcome help = RunTool(GetParam().tool, "--help");
  EXPECT_EQ(help.status, 0);
  // Help that was asked for goes to standard output, so nothing may appear on the error stream.
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find(std::string("Usage: ") + GetParam().tool), std::string::npos);
  EXPECT_NE(help.out.find(GetParam().shows), std::string::npos) << help.out;
}

// The tool's name is the test's name, so a tool can appear once per instantiation; a second case
// for the same tool needs another instantiation or another naming function.
INSTANTIATE_TEST_SUITE_P(Tools, Help,
                         ::testing::Values(HelpCase{"score_model", "--model DIR=."},
                                           HelpCase{"training_report", "--features N=12"},
                                           HelpCase{"import_images", "--first N=0"},
                                           HelpCase{"make_samples", "--negatives M=10000"}),
                         [](const auto& info) { return std::string(info.param.tool); });

// Each tool names the caps of the kinds of file it reads.
INSTANTIATE_TEST_SUITE_P(
    InputCaps, Help,
    ::testing::Values(
        HelpCase{"detect", "  a truth CSV: 64 MiB\n"},
        HelpCase{"import_images",
                 "  an image file: 512 MiB, and 268435456 pixels (16384 x 16384)\n"},
        HelpCase{
            "score_model",
            "  a model file: 256 MiB\n  a look-up table file: 1 MiB\n  a sample file: 64 MiB\n"},
        HelpCase{"training_report", "  a saved console: 256 MiB\n  a rates CSV: 256 MiB\n"}),
    [](const auto& info) { return std::string(info.param.tool); });

// The name becomes the gtest name, so it must be unique and hold only letters, digits and
// underscores.
struct ErrorCase {
  const char* name;
  const char* tool;
  const char* arguments;
  const char* message;  // between "TOOL: " and " (see TOOL --help)"
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
  *os << c.name << ": " << c.tool << " " << c.arguments;
}

class CommandLineError : public ::testing::TestWithParam<ErrorCase> {};

// Compares the whole error text, so an extra line, a missing newline or a changed word fails. For
// score_model --bogus it expects "score_model: unknown option --bogus (see score_model --help)"
// and a newline.
TEST_P(CommandLineError, IsOneLineNamingTheMistake) {
  const ErrorCase& c = GetParam();
  const Outcome run = RunTool(c.tool, c.arguments);
  // Status 2 is for command-line mistakes, as opposed to 0 for a run that succeeded.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string(c.tool) + ": " + c.message + " (see " + c.tool + " --help)\n");
}

// Two cases fix where a value ends and an option begins: in "--model --rounds 3" the next word is
// taken as an option, so the value is missing, while in "--seed -1" the word is taken as the value
// and fails the range check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineError,
    ::testing::Values(
        ErrorCase{"unknown_option", "score_model", "--bogus", "unknown option --bogus"},
        ErrorCase{"unknown_option_with_value", "training_report", "--colour=blue",
                  "unknown option --colour"},
        ErrorCase{"stray_argument", "score_model", "work", "unexpected argument 'work'"},
        ErrorCase{"value_missing_at_the_end", "score_model", "--model",
                  "option --model needs a value"},
        ErrorCase{"option_where_the_value_belongs", "training_report", "--model --rounds 3",
                  "option --model needs a value"},
        ErrorCase{"empty_value", "import_images", "out --stride= a.pgm",
                  "option --stride needs a value"},
        ErrorCase{"not_a_number", "score_model", "--rounds=x",
                  "option --rounds needs a whole number from 0 to 10000000, not 'x'"},
        ErrorCase{"below_the_range", "score_model", "--threads 0",
                  "option --threads needs a whole number from 1 to 4096, not '0'"},
        ErrorCase{"negative_seed", "make_samples", "set --seed -1",
                  "option --seed needs a whole number from 0 to 18446744073709551615, not '-1'"},
        ErrorCase{"given_twice", "training_report", "--rounds 1 --rounds=2",
                  "option --rounds is given twice"},
        ErrorCase{"positional_missing", "import_images", "out", "IMAGE is required"},
        ErrorCase{"no_windows", "score_model", "--model work",
                  "no sample window found; give --set, --positives or --negatives"}),
    [](const auto& info) { return std::string(info.param.name); });

// The command is the tool, its arguments, then the option and its value, so the arguments must not
// already give the option under test.
struct IntegerCase {
  const char* tool;
  const char* arguments;  // {in} stands for the inputs' directory
  const char* option;
  const char* value;  // in plain decimal; each form below must do as this does
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << c.tool << " " << c.option << " " << c.value;
}

// The inputs the tools below read, made once: a model of 12 rounds, a scene,
// an image to import, a truth CSV for the scene and a sample set of 10
// positives and 10 negatives.
class IntegerOption : public ::testing::TestWithParam<IntegerCase> {
 protected:
  // Computed from the process id on each call, so the setup, the tests and the teardown agree on
  // the path without sharing a variable.
  static fs::path Inputs() {
    return fs::path(::testing::TempDir()) / ("cli_integer_inputs_" + std::to_string(getpid()));
  }

  static void SetUpTestSuite() {
    const fs::path in = Inputs();
    // A directory left by an earlier process with the same id would otherwise mix its files with
    // the new ones.
    fs::remove_all(in);
    fs::create_directories(in);
    // One generator with a fixed seed feeds the model and then both images, so reordering these
    // steps changes the inputs.
    std::mt19937_64 random(5);
    WriteModelFiles(in / "model", RandomStoredModel(random, 12));
    for (const auto& [name, width, height] :
         {std::tuple{"scene.pgm", 200, 260}, std::tuple{"image.pgm", 80, 150}}) {
      const GrayImage image = RectangleScene(random, width, height, 20, 60, 1);
      // A binary PGM: the header gives the size and the largest value 255, then one byte follows
      // per pixel.
      WriteFile(in / name, "P5\n" + std::to_string(width) + " " + std::to_string(height) +
                               "\n255\n" + std::string(image.pixels.begin(), image.pixels.end()));
    }
    // The box spans x 30 to 94 and y 40 to 168, well inside the 200 x 260 scene.
    WriteFile(in / "truth.csv", "scene,x,y,width,height\nscene.pgm,30,40,64,128\n");
    const std::string make = "'" + std::string(TOOLS_DIR) + "/make_samples' '" +
                             (in / "set").string() + "' --positives 10 --negatives 10 > /dev/null";
    // A raw wait status of 0 means a normal exit with code 0, so no decoding is needed.
    ASSERT_EQ(std::system(make.c_str()), 0);
  }

  static void TearDownTestSuite() { fs::remove_all(Inputs()); }
};

// What two runs are compared by: the status, both streams and the files left in the working
// directory.
struct ToolRun {
  Outcome outcome;
  std::map<std::string, std::string> files;  // what it wrote, by path
};

// Runs the case once in an emptied directory with the value spelled as given. The caller passes
// the same directory for each spelling, so a path that a tool prints cannot make two runs differ.
ToolRun RunIn(const fs::path& dir, const IntegerCase& c, const std::string& value,
              const fs::path& inputs) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string arguments = c.arguments;
  // Each search starts again from the beginning, so the inputs' path must not itself contain
  // "{in}", or the loop would not end.
  for (std::size_t at; (at = arguments.find("{in}")) != std::string::npos;) {
    arguments.replace(at, 4, inputs.string());
  }
  // The captured streams lie beside the directory, not in it, so that FilesUnder lists just what
  // the tool wrote.
  const fs::path out = dir.string() + ".out";
  const fs::path err = dir.string() + ".err";
  const std::string command = "cd '" + dir.string() + "' && '" + TOOLS_DIR + "/" + c.tool + "' " +
                              arguments + " " + c.option + " " + value + " > '" + out.string() +
                              "' 2> '" + err.string() + "'";
  const int raw = std::system(command.c_str());
  // A training's time taken ("0:00") is no part of what an option changes.
  const std::string printed =
      std::regex_replace(ReadFile(out), std::regex(R"(\d+:\d\d\n)"), "M:SS\n");
  // The files are collected before the directory is removed.
  ToolRun run{{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, printed, ReadFile(err)}, FilesUnder(dir)};
  fs::remove_all(dir);
  fs::remove(out);
  fs::remove(err);
  return run;
}

// Leading zeros change nothing: "010" is ten, "09" nine, in every tool's every
// integer option, for the range check and for the value the tool then uses.
TEST_P(IntegerOption, IsDecimalWithLeadingZeros) {
  const IntegerCase& c = GetParam();
  const fs::path dir = fs::path(::testing::TempDir()) / ("cli_integer_" + std::to_string(getpid()));
  const ToolRun plain = RunIn(dir, c, c.value, Inputs());
  // Two runs that fail alike would compare equal, so the plain form has to succeed first.
  ASSERT_EQ(plain.outcome.status, 0) << plain.outcome.err;
  // A run that printed and wrote nothing would leave the comparisons below with nothing to tell
  // apart.
  ASSERT_FALSE(plain.outcome.out.empty() && plain.files.empty());
  // For 10 the forms are "010" and "0010". Read as octal they would be 8, while "09" is not an
  // octal number.
  for (const std::string& form : {"0" + std::string(c.value), "00" + std::string(c.value)}) {
    SCOPED_TRACE(form);
    const ToolRun zeros = RunIn(dir, c, form, Inputs());
    EXPECT_EQ(zeros.outcome.status, plain.outcome.status) << zeros.outcome.err;
    EXPECT_EQ(zeros.outcome.err, plain.outcome.err);
    EXPECT_EQ(zeros.outcome.out, plain.outcome.out);
    // Compares paths and contents, so a value that passed the range check but was then used
    // differently shows up here.
    EXPECT_EQ(zeros.files, plain.files);
  }
}

// Values whose octal reading differs (10, 100, 200) or is no number at all (9).
INSTANTIATE_TEST_SUITE_P(
    AllTools, IntegerOption,
    ::testing::Values(
        IntegerCase{"detect", "--model {in}/model --score-map map.csv {in}/scene.pgm", "--step",
                    "10"},
        IntegerCase{"detect", "--model {in}/model --score-map map.csv {in}/scene.pgm", "--rounds",
                    "10"},
        IntegerCase{"detect", "--model {in}/model {in}/scene.pgm", "--threads", "9"},
        IntegerCase{"import_images", "out {in}/image.pgm", "--stride", "10"},
        IntegerCase{"import_images", "out --stride 8 {in}/image.pgm", "--first", "10"},
        IntegerCase{"make_samples", "set --negatives 1", "--positives", "10"},
        IntegerCase{"make_samples", "set --positives 1", "--negatives", "10"},
        IntegerCase{"make_samples", "set --scenes 1 --scene-width 100 --scene-height 200", "--seed",
                    "10"},
        IntegerCase{"make_samples", "set --scene-width 100 --scene-height 200 --people 1",
                    "--scenes", "9"},
        IntegerCase{"make_samples", "set --scenes 1 --scene-height 200", "--scene-width", "100"},
        IntegerCase{"make_samples", "set --scenes 1 --scene-width 100", "--scene-height", "200"},
        IntegerCase{"make_samples", "set --scenes 1 --scene-width 300 --scene-height 300",
                    "--people", "9"},
        IntegerCase{"score_model", "--model {in}/model --set {in}/set --per-round r.csv",
                    "--rounds", "10"},
        IntegerCase{"score_model", "--model {in}/model --set {in}/set", "--threads", "9"},
        IntegerCase{"training_report", "--model {in}/model --output page.html", "--rounds", "10"},
        IntegerCase{"training_report", "--model {in}/model --output page.html", "--features", "10"},
        IntegerCase{"calibrate_rejection", "--model {in}/model --set {in}/set --output t.txt",
                    "--rounds", "10"},
        IntegerCase{"calibrate_rejection", "--model {in}/model --set {in}/set --output t.txt",
                    "--threads", "9"},
        IntegerCase{"runtime_trainer", "--samples {in}/set --work w --rounds 3", "--positives",
                    "9"},
        IntegerCase{"runtime_trainer", "--samples {in}/set --work w --rounds 3", "--negatives",
                    "9"},
        IntegerCase{"runtime_trainer", "--samples {in}/set --work w", "--rounds", "10"},
        IntegerCase{"runtime_trainer", "--samples {in}/set --work w --rounds 3", "--threads", "9"},
        IntegerCase{"cut_samples", "root --truth {in}/truth.csv {in}/scene.pgm", "--negatives",
                    "10"},
        IntegerCase{"cut_samples", "root --truth {in}/truth.csv {in}/scene.pgm", "--seed", "10"},
        IntegerCase{"cut_samples", "root --truth {in}/truth.csv {in}/scene.pgm", "--jitter", "10"},
        IntegerCase{"mine_negatives",
                    "root --model {in}/model --truth {in}/truth.csv --threshold -1000 "
                    "{in}/scene.pgm",
                    "--step", "10"},
        IntegerCase{"mine_negatives",
                    "root --model {in}/model --truth {in}/truth.csv --threshold -1000 "
                    "{in}/scene.pgm",
                    "--max-count", "10"},
        IntegerCase{"mine_negatives",
                    "root --model {in}/model --truth {in}/truth.csv --threshold -1000 "
                    "{in}/scene.pgm",
                    "--rounds", "10"}),
    [](const auto& info) {
      // Tool and option together name the test, so each pair may appear once in the list.
      std::string name = std::string(info.param.tool) + info.param.option;
      for (char& c : name) {
        // gtest names take no dashes: "make_samples--scene-width" becomes
        // "make_samples__scene_width".
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace

}  // namespace trainer
