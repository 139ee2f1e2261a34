// The model tools on a real small training run: the scorer against the
// trainer's own report, the held-out outputs, and the report page rendered by
// a real browser.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "reference/test_files.h"
#include "report/console_log.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 20;
const fs::path kDir = TOOLS_E2E_DIR;

std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a command line in kDir with its output captured.
Outcome RunCommand(const std::string& command) {
  std::string line = "cd " + Quoted(kDir) + " && (";
  line += command;
  line += ") > run.out 2> run.err";
  const int raw = std::system(line.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(kDir / "run.out"),
          ReadFile(kDir / "run.err")};
}

int Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

std::vector<RoundRates> ReadRoundRates(const fs::path& path) {
  std::vector<RoundRates> rates;
  EXPECT_EQ(ParseRoundRates(ReadFile(path), path.string(), rates).message(), "");
  return rates;
}

class ToolsOnASmallRun : public ::testing::Test {
 protected:
  // Two generated sets, and the small trainer run once on the first.
  static void SetUpTestSuite() {
    fs::create_directories(kDir);
    for (const auto& [set, seed] : {std::pair{"train", 7}, std::pair{"held", 8}}) {
      if (fs::exists(kDir / "sets" / set / "BoostingData")) continue;
      const Outcome made =
          RunCommand(Quoted(MAKE_SAMPLES) + " sets/" + set +
                     " --positives 40 --negatives 160 --seed " + std::to_string(seed));
      ASSERT_EQ(made.status, 0) << made.err;
    }
    fs::remove(kDir / "root");
    fs::create_directory_symlink(kDir / "sets" / "train", kDir / "root");
    fs::remove_all(kDir / "work");
    fs::create_directories(kDir / "work" / "OUTPUT");
    fs::create_directories(kDir / "work" / ".OUTPUT" / "LUT");
    const Outcome trained =
        RunCommand("cd work && " + Quoted(SMALL_TRAINER) + " < /dev/null > console.log");
    ASSERT_EQ(trained.status, 0) << trained.err;
  }

  // The model's round count comes from the model itself.
  static Outcome Score(const std::string& arguments) {
    return RunCommand(Quoted(SCORE_MODEL) + " --model=work " + arguments);
  }
};

TEST_F(ToolsOnASmallRun, TrainingSetRatesEqualTheTrainersReportAtEveryRound) {
  const Outcome scored = Score("--set sets/train --per-round train_rounds.csv");
  ASSERT_EQ(scored.status, 0) << scored.err;
  std::vector<RoundReport> reports;
  ASSERT_EQ(
      ParseRoundReports(ReadFile(kDir / "work" / "console.log"), "console.log", reports).message(),
      "");
  const std::vector<RoundRates> rates = ReadRoundRates(kDir / "train_rounds.csv");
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
  EXPECT_EQ(Count(scores, "\n"), 201);
  EXPECT_EQ(Count(scores, ",positive,"), 40);
  EXPECT_EQ(Count(scores, ",negative,sets/held/BoostingData/negDat_64x128/f_0000"), 160);
  const std::vector<RoundRates> rates = ReadRoundRates(kDir / "held.csv");
  ASSERT_EQ(rates.size(), std::size_t(kRounds));
  char last[160];
  std::snprintf(last, sizeof last, "true-positive rate:  %f\nfalse-positive rate: %f\n",
                rates.back().truePositive, rates.back().falsePositive);
  EXPECT_NE(scored.out.find(last), std::string::npos) << scored.out;
  EXPECT_GT(rates.back().auc, 0.5);

  // The same windows given as two directories with their classes score alike.
  const Outcome byDirectory = Score(
      "--positives sets/held/BoostingData/posDat_64x128 "
      "--negatives sets/held/BoostingData/negDat_64x128 --scores by_directory.csv");
  ASSERT_EQ(byDirectory.status, 0) << byDirectory.err;
  EXPECT_EQ(ReadFile(kDir / "by_directory.csv"), scores);
  EXPECT_EQ(byDirectory.out, scored.out);
}

// A write that fails part-way (here at a file-size limit of 0, which kills
// the program) or cannot start leaves the file an earlier run wrote as it was.
TEST_F(ToolsOnASmallRun, AFailedWriteKeepsTheEarlierFile) {
  const struct {
    const char* file;
    const char* program;
    std::string command;
  } writers[] = {
      {"kept_scores.csv", "score_model",
       Quoted(SCORE_MODEL) + " --model work --set sets/held --scores "},
      {"kept_rates.csv", "score_model",
       Quoted(SCORE_MODEL) + " --model work --set sets/held --per-round "},
      {"kept_report.html", "training_report", Quoted(TRAINING_REPORT) + " --model work --output "},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.file);
    const fs::path kept = kDir / writer.file;
    std::ofstream(kept, std::ios::binary) << "earlier\n";
    const Outcome limited = RunCommand("ulimit -f 0 && " + writer.command + writer.file);
    EXPECT_NE(limited.status, 0);
    EXPECT_EQ(ReadFile(kept), "earlier\n");
    fs::remove(kept.string() + ".tmp");

    const fs::path taken = kDir / (std::string(writer.file) + ".dir");
    fs::create_directories(taken / "inside");
    const Outcome refused = RunCommand(writer.command + taken.string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, std::string(writer.program) + ": cannot write " + taken.string() +
                               ": Is a directory\n");
    EXPECT_TRUE(fs::exists(taken / "inside"));
  }
}

TEST_F(ToolsOnASmallRun, ScorerTakesTheRoundsFromTheModelAndSaysWhatItsScoresAre) {
  const Outcome whole = RunCommand(Quoted(SCORE_MODEL) + " --model work --set sets/held");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out.starts_with("model: 20 rounds from work ")) << whole.out;
  const Outcome tooMany =
      RunCommand(Quoted(SCORE_MODEL) + " --model work --rounds 21 --set sets/held");
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_EQ(tooMany.err,
            "score_model: --rounds 21 asks for more rounds than the last run has (20, LUT files "
            "work/.OUTPUT/LUT/f_0000000.dat ... f_0000019.dat)\n");
  const Outcome help = RunCommand(Quoted(SCORE_MODEL) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("six decimals"), std::string::npos);
}

// The three rate lines the scorer prints, from one row of its per-round CSV.
std::string RateLines(const RoundRates& row) {
  char lines[200];
  std::snprintf(lines, sizeof lines,
                "true-positive rate:  %f\nfalse-positive rate: %f\narea under ROC:      %f\n",
                row.truePositive, row.falsePositive, row.auc);
  return lines;
}

// A copy of the trained working directory, to damage.
fs::path CopyOfTheRun(const std::string& name) {
  const fs::path copy = kDir / name;
  fs::remove_all(copy);
  fs::copy(kDir / "work", copy, fs::copy_options::recursive);
  return copy;
}

std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

void AppendLines(const fs::path& path, const std::vector<std::string>& lines, int count) {
  std::string text = ReadFile(path);
  for (int i = 0; i < count; ++i) text += lines[i];
  WriteFile(path, text);
}

TEST_F(ToolsOnASmallRun, RoundsMeanTheFirstRoundsOfTheLastRunAsInThePerRoundRows) {
  const Outcome all = Score("--set sets/held --per-round rows.csv");
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<RoundRates> rows = ReadRoundRates(kDir / "rows.csv");
  ASSERT_EQ(rows.size(), std::size_t(kRounds));
  for (const int rounds : {1, 7, kRounds}) {
    const Outcome some = Score("--set sets/held --rounds " + std::to_string(rounds));
    ASSERT_EQ(some.status, 0) << some.err;
    EXPECT_NE(some.out.find(RateLines(rows[rounds - 1])), std::string::npos)
        << "--rounds " << rounds << "\n"
        << some.out;
  }
  // The same run again in the same directory leaves its lines twice; the last run is read.
  const fs::path twice = CopyOfTheRun("twice");
  for (const char* file : {"boost.dat", "EvaluatedValue.dat"}) {
    AppendLines(twice / "OUTPUT" / file, Lines(twice / "OUTPUT" / file), kRounds);
  }
  const Outcome again = RunCommand(Quoted(SCORE_MODEL) + " --model twice --set sets/held");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, std::regex_replace(all.out, std::regex("from work "), "from twice "));
}

struct Damage {
  const char* name;
  void (*apply)(const fs::path& dir);
  std::string error;  // after "score_model: ", with "{D}" for the directory
};

// How a real model stops being whole: each damage leaves what the trainer
// leaves in that case.
const Damage kDamages[] = {
    // A 7-round run of the same set after the 20-round one: LUT files 0 ... 6
    // rewritten alike, 7 more model lines, the last 20 lines straddling the runs.
    {"mixed_runs",
     [](const fs::path& dir) {
       for (const char* file : {"boost.dat", "EvaluatedValue.dat"}) {
         AppendLines(dir / "OUTPUT" / file, Lines(dir / "OUTPUT" / file), 7);
       }
     },
     "round 1: {D}/.OUTPUT/LUT/f_0000000.dat has an overlap of "},
    // EvaluatedValue.dat could not be appended to in a last round.
    {"boost_dat_one_line_longer",
     [](const fs::path& dir) { AppendLines(dir / "OUTPUT/boost.dat", {"   0\r\n"}, 1); },
     "{D}/OUTPUT/boost.dat has 21 lines and {D}/OUTPUT/EvaluatedValue.dat has 20: the model "
     "files do not end on the same round"},
    {"lut_file_of_another_round",
     [](const fs::path& dir) {
       fs::copy_file(dir / ".OUTPUT/LUT/f_0000004.dat", dir / ".OUTPUT/LUT/f_0000003.dat",
                     fs::copy_options::overwrite_existing);
     },
     "round 4: {D}/.OUTPUT/LUT/f_0000003.dat has an overlap of "},
    // Killed after the last round's LUT file, before its model lines.
    {"killed_part_way",
     [](const fs::path& dir) {
       for (const char* file : {"boost.dat", "EvaluatedValue.dat"}) {
         const std::vector<std::string> lines = Lines(dir / "OUTPUT" / file);
         WriteFile(dir / "OUTPUT" / file, "");
         AppendLines(dir / "OUTPUT" / file, lines, kRounds - 1);
       }
     },
     "round 20: {D}/.OUTPUT/LUT/f_0000019.dat has no line in {D}/OUTPUT/boost.dat (20 LUT "
     "files in sequence, 19 model lines)"},
};

TEST_F(ToolsOnASmallRun, ScorerAndReportRefuseAModelThatIsNotWhole) {
  for (const Damage& damage : kDamages) {
    const fs::path dir = CopyOfTheRun(damage.name);
    damage.apply(dir);
    std::string error = "score_model: " + damage.error;
    for (std::size_t at; (at = error.find("{D}")) != std::string::npos;) {
      error.replace(at, 3, damage.name);
    }
    const std::string model = std::string(" --model ") + damage.name;
    const Outcome scored = RunCommand(Quoted(SCORE_MODEL) + model + " --set sets/held");
    EXPECT_EQ(scored.status, 1) << damage.name;
    EXPECT_EQ(scored.out, "") << damage.name;
    EXPECT_TRUE(scored.err.starts_with(error)) << scored.err;
    EXPECT_EQ(Count(scored.err, "\n"), 1) << scored.err;
    EXPECT_NE(scored.err.find("; retrain"), std::string::npos) << scored.err;
    const Outcome report = RunCommand(Quoted(TRAINING_REPORT) + model);
    EXPECT_EQ(report.status, 1) << damage.name;
    EXPECT_EQ(report.err, "training_report" + scored.err.substr(std::string("score_model").size()));
    EXPECT_FALSE(fs::exists(dir / "report.html")) << damage.name;
  }
  // The rounds before a LUT file of another round are whole, as the message says.
  const Outcome before = RunCommand(
      Quoted(SCORE_MODEL) + " --model lut_file_of_another_round --rounds 3 --set sets/held");
  EXPECT_EQ(before.status, 0) << before.err;
}

// Round numbers in a saved console run 1, 2, 3, ...: any other is refused with
// the log's line, and no page is written.
TEST_F(ToolsOnASmallRun, ReportRefusesALogWhoseRoundsDoNotRunInOrder) {
  const std::string log = ReadFile(kDir / "work" / "console.log");
  const struct {
    const char* name;
    const char* line;     // a round line of the log,
    const char* instead;  // replaced with this one
    std::string error;    // after "training_report: log line N: "
  } cases[] = {
      {"zero", "Round : 1\r\n", "Round : 0\r\n", "round 0 before any round 1"},
      {"zero_after_one", "Round : 2\r\n", "Round : 0\r\n", "round 0 after round 1"},
      {"negative", "Round : 2\r\n", "Round : -1\r\n", "round -1 after round 1"},
      {"gap", "Round : 3\r\n", "Round : 4\r\n", "round 4 after round 2"},
      {"repeat", "Round : 3\r\n", "Round : 2\r\n", "round 2 after round 2"},
      {"largest_int", "Round : 2\r\n", "Round : 2147483647\r\n", "round 2147483647 after round 1"},
      {"beyond_int", "Round : 2\r\n", "Round : 99999999999\r\n",
       "'Round : 99999999999' holds no round number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t at = log.find(c.line);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = log;
    damaged.replace(at, std::string_view(c.line).size(), c.instead);
    WriteFile(kDir / "log", damaged);
    const Outcome report =
        RunCommand(Quoted(TRAINING_REPORT) + " --model work --log log --output bad_log.html");
    const auto line =
        1 + std::count(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(report.err,
              "training_report: log line " + std::to_string(line) + ": " + c.error +
                  (c.error.starts_with("round") ? "; a run's rounds go 1, 2, 3, ...\n" : "\n"));
    EXPECT_FALSE(fs::exists(kDir / "bad_log.html"));
  }
}

std::string ChromiumCommand(const fs::path& profile) {
  std::string command =
      "timeout 120 chromium --headless --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--hide-scrollbars --user-data-dir=";
  command += Quoted(profile);
  if (geteuid() == 0) command += " --no-sandbox";
  return command;
}

TEST_F(ToolsOnASmallRun, ReportRendersInABrowserWithItsCurvesAndFeatures) {
  ASSERT_EQ(Score("--set sets/held --per-round held.csv --scores held_scores.csv").status, 0);
  const Outcome report =
      RunCommand(Quoted(TRAINING_REPORT) + " --model work --log work/console.log " +
                 "--held-out held.csv --held-out-scores held_scores.csv --features 6 " +
                 "--output report.html");
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page = ReadFile(kDir / "report.html");
  // Six curves over rounds, the held-out ROC and precision-recall curves.
  EXPECT_EQ(Count(page, "<path class=\"curve\""), 8);
  EXPECT_EQ(Count(page, "<path class=\"histogram\""), 2);
  EXPECT_NE(page.find("Model: <code>" + (kDir / "work").string() + "</code>"), std::string::npos);
  EXPECT_NE(page.find("<th>training set of this build</th>"), std::string::npos);
  // Beside the page, every round's figures: the overlaps as stored, the
  // training rates of the console, the held-out rates of the scorer.
  EXPECT_EQ(report.out, "training_report: wrote report.html (" + std::to_string(kRounds) +
                            " rounds, training rates, held-out rates)\n"
                            "training_report: wrote report_rounds.csv (the figures of every "
                            "round)\n");
  // The lines without their ends.
  const auto lines = [](const fs::path& path) {
    std::vector<std::string> stripped = Lines(path);
    for (std::string& line : stripped) {
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    }
    return stripped;
  };
  const std::vector<std::string> rows = lines(kDir / "report_rounds.csv");
  ASSERT_EQ(rows.size(), std::size_t(kRounds) + 1);
  EXPECT_EQ(rows[0],
            "round,overlap,training_true_positive_rate,training_false_positive_rate,"
            "held_out_true_positive_rate,held_out_false_positive_rate,held_out_auc,seconds");
  const std::vector<std::string> overlaps = lines(kDir / "work/OUTPUT/EvaluatedValue.dat");
  const std::vector<std::string> held = lines(kDir / "held.csv");
  for (int r = 1; r <= kRounds; ++r) {
    const std::string& overlap = overlaps[r - 1];
    const std::string heldRates = held[r].substr(held[r].find(',') + 1);
    EXPECT_EQ(rows[r].substr(0, rows[r].find(',', rows[r].find(',') + 1) + 1),
              std::to_string(r) + "," + overlap + ",")
        << r;
    EXPECT_NE(rows[r].find("," + heldRates + ","), std::string::npos) << rows[r];
  }

  if (std::system("command -v chromium > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  }
  const fs::path profile = kDir / "chromium-profile";
  fs::remove_all(profile);
  const std::string url = "file://" + (kDir / "report.html").string();
  const Outcome dom = RunCommand(ChromiumCommand(profile) + " --dump-dom " + Quoted(url));
  ASSERT_EQ(dom.status, 0) << dom.err;
  // Training and held-out true- and false-positive rates, the overlap, the AUC;
  // the held-out ROC and precision-recall curves.
  EXPECT_EQ(Count(dom.out, "<path class=\"curve\""), 8);
  EXPECT_EQ(Count(dom.out, "<g class=\"feature\""), 6);
  EXPECT_EQ(Count(dom.out, "class=\"usage-cell\""), 492);

  fs::remove_all(profile);
  fs::remove(kDir / "report.png");
  const Outcome shot =
      RunCommand(ChromiumCommand(profile) + " --window-size=1300,2400 --screenshot=" +
                 Quoted(kDir / "report.png") + " " + Quoted(url));
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string png = ReadFile(kDir / "report.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_TRUE(png.starts_with("\x89PNG\r\n\x1a\n"));
  // IHDR: width and height, big-endian, at bytes 16 and 20.
  const auto word = [&](int at) {
    return (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
           (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]);
  };
  EXPECT_EQ(word(16), 1300);
  EXPECT_EQ(word(20), 2400);
}

}  // namespace

}  // namespace trainer
