// The model tools on a real small training run: the scorer against the
// trainer's own report, the held-out outputs, and the report page rendered by
// a real browser.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "reference/test_files.h"
#include "tools/console_log.h"
#include "tools/round_rates_csv.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 20;
// RunCommand changes into this directory first, so relative paths in the command lines below start
// here.
const fs::path kDir = TOOLS_E2E_DIR;

// Single quotes make the shell take spaces and special characters literally. Precondition: the
// path contains no single quote itself.
std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

struct Outcome {
  // The exit status of the command line, or -1 if the shell did not exit normally.
  int status;
  std::string out;
  std::string err;
};

// Runs a command line in kDir with its output captured.
Outcome RunCommand(const std::string& command) {
  // The parentheses make the redirections cover the whole command line, not just its last part. A
  // redirection inside `command` still wins for its own program, as with the trainer's
  // console.log. If the cd fails, the command is not run.
  std::string line = "cd " + Quoted(kDir) + " && (";
  line += command;
  line += ") > run.out 2> run.err";
  const int raw = std::system(line.c_str());
  // std::system returns a wait status, which has to be unpacked before it can be compared with an
  // exit code. The next call overwrites both capture files, so their text is copied into the
  // Outcome here.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(kDir / "run.out"),
          ReadFile(kDir / "run.err")};
}

// Counts matches that do not overlap. `pattern` is a regular expression, so special characters in
// it need escaping.
int Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

std::vector<RoundRates> ReadRoundRates(const fs::path& path) {
  std::vector<RoundRates> rates;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so needs a void
  // function. Callers check the size before they index the result.
  EXPECT_EQ(ParseRoundRates(ReadFile(path), path.string(), rates), "");
  return rates;
}

class ToolsOnASmallRun : public ::testing::Test {
 protected:
  // Two generated sets, and the small trainer run once on the first.
  static void SetUpTestSuite() {
    fs::create_directories(kDir);
    for (const auto& [set, seed] : {std::pair{"train", 7}, std::pair{"held", 8}}) {
      // Sample sets are kept between runs and made only once; delete the set's directory to have
      // it generated again.
      if (fs::exists(kDir / "sets" / set / "BoostingData")) continue;
      const Outcome made =
          RunCommand(Quoted(MAKE_SAMPLES) + " sets/" + set +
                     " --positives 40 --negatives 160 --seed " + std::to_string(seed));
      ASSERT_EQ(made.status, 0) << made.err;
    }
    // This removes the link itself, not the set it points to. Without it, creating the link would
    // throw on the second run.
    fs::remove(kDir / "root");
    fs::create_directory_symlink(kDir / "sets" / "train", kDir / "root");
    // Unlike the sets, the model is trained afresh each time, so no output of an earlier run can
    // mix with this one's.
    fs::remove_all(kDir / "work");
    fs::create_directories(kDir / "work" / "OUTPUT");
    fs::create_directories(kDir / "work" / ".OUTPUT" / "LUT");
    // With /dev/null as input, a read from the console ends at once instead of waiting. The report
    // goes to work/console.log, so `trained.out` stays empty.
    const Outcome trained =
        RunCommand("cd work && " + Quoted(SMALL_TRAINER) + " < /dev/null > console.log");
    ASSERT_EQ(trained.status, 0) << trained.err;
  }

  static Outcome Score(const std::string& arguments) {
    return RunCommand(Quoted(SCORE_MODEL) + " --model work --rounds " + std::to_string(kRounds) +
                      " " + arguments);
  }
};

TEST_F(ToolsOnASmallRun, TrainingSetRatesEqualTheTrainersReportAtEveryRound) {
  const Outcome scored = Score("--set sets/train --per-round train_rounds.csv");
  ASSERT_EQ(scored.status, 0) << scored.err;
  const std::vector<RoundReport> reports =
      ParseRoundReports(ReadFile(kDir / "work" / "console.log"));
  const std::vector<RoundRates> rates = ReadRoundRates(kDir / "train_rounds.csv");
  // Both sizes are asserted because the loop below indexes both vectors up to kRounds.
  ASSERT_EQ(reports.size(), std::size_t(kRounds));
  ASSERT_EQ(rates.size(), std::size_t(kRounds));
  // The stored tables are rounded to six decimals, which could move a window
  // lying within rounding of score 0 to the other side; on this set none does,
  // so every round's rates are the trainer's to the last printed digit.
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(rates[r].truePositive, reports[r].truePositive) << "round " << r + 1;
    EXPECT_EQ(rates[r].falsePositive, reports[r].falsePositive) << "round " << r + 1;
  }
  char last[160];
  // The summary the scorer prints must be the rates of the last round.
  std::snprintf(last, sizeof last, "true-positive rate:  %f\nfalse-positive rate: %f\n",
                reports.back().truePositive, reports.back().falsePositive);
  EXPECT_NE(scored.out.find(last), std::string::npos) << scored.out;
}

TEST_F(ToolsOnASmallRun, HeldOutSetGivesScoresAndStagedRatesOfTheRightShape) {
  const Outcome scored = Score("--set sets/held --scores held_scores.csv --per-round held.csv");
  ASSERT_EQ(scored.status, 0) << scored.err;
  EXPECT_NE(scored.out.find("windows: 40 positive, 160 negative\n"), std::string::npos);
  const std::string scores = ReadFile(kDir / "held_scores.csv");
  EXPECT_TRUE(
      scores.starts_with("window,class,file,score\n0,positive,"
                         "sets/held/BoostingData/posDat_64x128/f_0000000.dat,"));
  // One header line and 200 windows.
  EXPECT_EQ(Count(scores, "\n"), 201);
  EXPECT_EQ(Count(scores, ",positive,"), 40);
  // The prefix leaves three digits open, enough for files 0 to 159.
  EXPECT_EQ(Count(scores, ",negative,sets/held/BoostingData/negDat_64x128/f_0000"), 160);
  const std::vector<RoundRates> rates = ReadRoundRates(kDir / "held.csv");
  ASSERT_EQ(rates.size(), std::size_t(kRounds));
  char last[160];
  std::snprintf(last, sizeof last, "true-positive rate:  %f\nfalse-positive rate: %f\n",
                rates.back().truePositive, rates.back().falsePositive);
  EXPECT_NE(scored.out.find(last), std::string::npos) << scored.out;
  // An area of 0.5 is what random scores would give, so this asks only that the model learned
  // something that carries over.
  EXPECT_GT(rates.back().auc, 0.5);

  // The same windows given as two directories with their classes score alike.
  const Outcome byDirectory = Score(
      "--positives sets/held/BoostingData/posDat_64x128 "
      "--negatives sets/held/BoostingData/negDat_64x128 --scores by_directory.csv");
  ASSERT_EQ(byDirectory.status, 0) << byDirectory.err;
  // Equal bytes mean that the order, numbering and file paths agree as well as the scores.
  EXPECT_EQ(ReadFile(kDir / "by_directory.csv"), scores);
  EXPECT_EQ(byDirectory.out, scored.out);
}

TEST_F(ToolsOnASmallRun, ScorerTakesTheRoundsFromTheModelAndSaysWhatItsScoresAre) {
  const Outcome whole = RunCommand(Quoted(SCORE_MODEL) + " --model work --set sets/held");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out.starts_with("model: 20 rounds from work ")) << whole.out;
  const Outcome tooMany =
      RunCommand(Quoted(SCORE_MODEL) + " --model work --rounds 21 --set sets/held");
  // Status 1 and not 2, which StartTool returns for options that do not parse: the arguments are
  // well formed, and only the model shows that 21 is too many.
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_EQ(tooMany.err,
            "score_model: --rounds 21 asks for more rounds than the last run has (20, LUT files "
            "work/.OUTPUT/LUT/f_0000000.dat ... f_0000019.dat)\n");
  const Outcome help = RunCommand(Quoted(SCORE_MODEL) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("six decimals"), std::string::npos);
}

// A browser that hangs is ended after 120 seconds and `timeout` then returns a nonzero status, so
// the caller's status check fails instead of the test blocking.
std::string ChromiumCommand(const fs::path& profile) {
  std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --user-data-dir=";
  command += Quoted(profile);
  // Chromium refuses to start as root with its sandbox on, which is the usual case in a container.
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

TEST_F(ToolsOnASmallRun, ReportRendersInABrowserWithItsCurvesAndFeatures) {
  // Writes held.csv again instead of relying on the held-out test, so this test can run alone or
  // in any order.
  ASSERT_EQ(Score("--set sets/held --per-round held.csv").status, 0);
  const Outcome report =
      RunCommand(Quoted(TRAINING_REPORT) + " --model work --rounds 20 --log work/console.log " +
                 "--held-out held.csv --features 6 --output report.html");
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page = ReadFile(kDir / "report.html");
  // Checked before the search for a browser, because the skip below ends the test.
  EXPECT_EQ(Count(page, "<path class=\"curve\""), 6);

  if (std::system("command -v chromium > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  }
  const fs::path profile = kDir / "chromium-profile";
  fs::remove_all(profile);
  const std::string url = "file://" + (kDir / "report.html").string();
  const Outcome dom = RunCommand(ChromiumCommand(profile) + " --dump-dom " + Quoted(url));
  ASSERT_EQ(dom.status, 0) << dom.err;
  // Training and held-out true- and false-positive rates, the overlap, the AUC.
  EXPECT_EQ(Count(dom.out, "<path class=\"curve\""), 6);
  EXPECT_EQ(Count(dom.out, "<g class=\"feature\""), 6);
  EXPECT_EQ(Count(dom.out, "class=\"usage-cell\""), 492);

  fs::remove_all(profile);
  // Removes an older picture, so that the checks below can pass only on one written by this run.
  fs::remove(kDir / "report.png");
  const Outcome shot =
      RunCommand(ChromiumCommand(profile) + " --window-size=1300,2400 --screenshot=" +
                 Quoted(kDir / "report.png") + " " + Quoted(url));
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string png = ReadFile(kDir / "report.png");
  // Signature, chunk length, chunk type, width and height fill the first 24 bytes, and word(20)
  // reads up to the last of them.
  ASSERT_GT(png.size(), 24u);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  const auto word = [&](int at) {
    // Without the casts, a byte of 0x80 or more would be negative where char is signed and would
    // spoil the sum. A width of 1300 is stored as 0, 0, 5, 20, and 5 * 256 + 20 = 1300.
    return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
           (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]);
  };
  EXPECT_EQ(word(16), 1300);
  EXPECT_EQ(word(20), 2400);
}

}  // namespace
