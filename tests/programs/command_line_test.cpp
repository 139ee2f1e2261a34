// Every tool's command line: what --help shows, and the one-line message and
// status of each kind of mistake.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a tool of this build in a scratch directory of this process's own.
Outcome RunTool(const std::string& tool, const std::string& arguments) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("cli_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && '" + TOOLS_DIR + "/" + tool + "' " +
                              arguments + " > out 2> err";
  const int raw = std::system(command.c_str());
  Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(dir / "out"),
                  ReadFile(dir / "err")};
  fs::remove_all(dir);
  return outcome;
}

struct HelpCase {
  const char* tool;
  const char* shows;  // an option with its default
};

void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << c.tool << " --help, showing " << ::testing::PrintToString(std::string(c.shows));
}

class Help : public ::testing::TestWithParam<HelpCase> {};

TEST_P(Help, ExitsZeroShowingTheDefaults) {
  const Outcome help = RunTool(GetParam().tool, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find(std::string("Usage: ") + GetParam().tool), std::string::npos);
  EXPECT_NE(help.out.find(GetParam().shows), std::string::npos) << help.out;
}

INSTANTIATE_TEST_SUITE_P(Tools, Help,
                         ::testing::Values(HelpCase{"score_model", "--model DIR=."},
                                           HelpCase{"training_report", "--features N=12"},
                                           HelpCase{"import_images", "--first N=0"},
                                           HelpCase{"make_samples", "--negatives M=10000"}),
                         [](const auto& info) { return std::string(info.param.tool); });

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

TEST_P(CommandLineError, IsOneLineNamingTheMistake) {
  const ErrorCase& c = GetParam();
  const Outcome run = RunTool(c.tool, c.arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string(c.tool) + ": " + c.message + " (see " + c.tool + " --help)\n");
}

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

}  // namespace

}  // namespace trainer
