// What the report reads and what its page holds: round reports picked out of a
// raw trainer console, the per-round CSV, and the page's curves and drawings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "driver/console_texts.h"
#include "reference/test_files.h"
#include "report/console_log.h"
#include "report/feature_drawing.h"
#include "report/report_page.h"
#include "report/svg_chart.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

namespace {

std::string RoundText(int round, const char* tpr, const char* fpr) {
  return TextMode("Round : " + std::to_string(round) + "\nTure positive : pr" + tpr +
                  "\nFalse positive fpr" + fpr + "\n");
}

TEST(RoundReports, TakeTheLastRunsCompleteRoundsFromARawConsole) {
  char progress[128];
  std::snprintf(progress, sizeof progress, kExtractingFeatures, 3, 200);
  const std::string firstRun = std::string(progress) + TextMode(kExtractionDone) +
                               RoundText(1, "0.100000", "0.900000") +
                               RoundText(2, "0.200000", "0.800000");
  const std::string secondRun = std::string(progress) + progress + TextMode(kMemoryReady) +
                                TextMode(kExtractionDone) + RoundText(1, "0.950000", "0.193750") +
                                RoundText(2, "1.000000", "0.000000") +
                                TextMode("Round : 3\nCan Not File Open\n");
  std::vector<RoundReport> reports;
  ASSERT_EQ(ParseRoundReports(firstRun + secondRun, "log", reports).message(), "");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].round, 1);
  EXPECT_EQ(reports[0].truePositive, 0.95);
  EXPECT_EQ(reports[0].falsePositive, 0.19375);
  EXPECT_EQ(reports[1].round, 2);
  EXPECT_EQ(reports[1].falsePositive, 0.0);
  ASSERT_EQ(ParseRoundReports(TextMode(kImageUnreadable), "log", reports).message(), "");
  EXPECT_TRUE(reports.empty());
}

// A round line is checked whether or not its rates follow; the line is counted
// in line feeds, the lone CR of a progress line ending none.
TEST(RoundReports, RefuseARoundOutOfOrderNamingTheLine) {
  char progress[128];
  std::snprintf(progress, sizeof progress, kExtractingFeatures, 3, 200);
  const std::string start = std::string(progress) + progress + TextMode(kExtractionDone);
  const auto lines = [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
  };
  const struct {
    std::string log;
    std::string error;
  } cases[] = {
      {start + RoundText(1, "0.5", "0.5") + TextMode("Round : 3\n"),
       "round 3 after round 1; a run's rounds go 1, 2, 3, ..."},
      {start + TextMode("Round : 2\nCan Not File Open\n"),
       "round 2 before any round 1; a run's rounds go 1, 2, 3, ..."},
      {start + RoundText(1, "0.5", "0.5") + TextMode("Round : two\n"),
       "'Round : two' holds no round number"},
  };
  for (const auto& c : cases) {
    std::vector<RoundReport> reports;
    const std::string bad = c.log.substr(c.log.rfind("Round"));
    const std::string expectedLine =
        std::to_string(1 + lines(c.log.substr(0, c.log.size() - bad.size())));
    EXPECT_EQ(ParseRoundReports(c.log, "log", reports).message(),
              "log line " + expectedLine + ": " + c.error);
  }
}

TEST(RoundRatesCsv, RoundTripsAndNamesABadLine) {
  const std::vector<RoundRates> rates{{1, 0.925, 0.2, 0.944922}, {2, NAN, 0.11875, NAN}};
  const std::string text = FormatRoundRates(rates);
  EXPECT_EQ(text, std::string(kRoundRatesHeader) +
                      "\n1,0.925000,0.200000,0.944922\n2,nan,0.118750,nan\n");
  std::vector<RoundRates> parsed;
  ASSERT_EQ(ParseRoundRates(text, "r.csv", parsed).message(), "");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].auc, 0.944922);
  EXPECT_TRUE(std::isnan(parsed[1].truePositive));
  for (const char* bad : {"3,0.5,0.5,0.5\n", "2,0.5,0.5\n", "2,0.5,0.5,0.5,\n", "2,x,0.5,0.5\n"}) {
    const std::string damaged = std::string(kRoundRatesHeader) + "\n1,0,0,0\n" + bad;
    EXPECT_EQ(ParseRoundRates(damaged, "r.csv", parsed).message(),
              "r.csv line 3: not '2,tpr,fpr,auc'")
        << bad;
  }
  EXPECT_EQ(ParseRoundRates("1,0,0,0\n", "r.csv", parsed).message(),
            "r.csv line 1: not the header '" + std::string(kRoundRatesHeader) + "'");
}

int Count(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  return static_cast<int>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

struct PageCase {
  const char* name;
  bool log;
  bool heldOut;
  int drawings;
  int curves;
  int features;
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name << ": " << (c.log ? "with" : "no") << " training log, "
      << (c.heldOut ? "with" : "no") << " held-out rates, " << c.drawings << " feature drawings";
}

class ReportPageContent : public ::testing::TestWithParam<PageCase> {};

TEST_P(ReportPageContent, HoldsItsCurvesAndDrawingsAndNothingExternal) {
  const PageCase& c = GetParam();
  constexpr int kRounds = 5;
  ReportInputs in;
  in.workDir = "work <&>";
  for (int r = 0; r < kRounds; ++r) {
    in.model.features.push_back(r * 20000 + 7);
    LookupTable table;
    for (int b = 0; b < kFeatureBins; ++b) table.bins[b] = {1.0 / 16, b == r ? 1.0 : 0.0};
    in.model.tables.push_back(table);
    in.model.overlaps.push_back(0.5 - r * 0.01);
    if (c.log) in.training.push_back({r + 1, 0.9, 0.1 / (r + 1)});
    if (c.heldOut) in.heldOut.push_back({r + 1, 0.8, 0.2, r == 0 ? NAN : 0.9});
  }
  in.featureDrawings = c.drawings;
  const std::string page = ReportPage(in);
  EXPECT_EQ(Count(page, "<path class=\"curve\""), c.curves);
  EXPECT_EQ(Count(page, "<g class=\"feature\""), c.features);
  EXPECT_EQ(Count(page, "class=\"usage-cell\""), kBlockCount);
  EXPECT_EQ(Count(page, "<script|<link|<img|src=|href=|url\\(|@import"), 0);
  EXPECT_EQ(Count(page, "work &lt;&amp;&gt;"), 1);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportPageContent,
                         ::testing::Values(PageCase{"model_only", false, false, 3, 1, 3},
                                           PageCase{"with_log", true, false, 12, 3, 5},
                                           PageCase{"with_log_and_held_out", true, true, 0, 6, 0},
                                           PageCase{"held_out_only", false, true, 5, 4, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<double> Numbers(const std::string& text, const std::string& pattern) {
  std::vector<double> numbers;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    numbers.push_back(std::stod((*it)[1]));
  }
  return numbers;
}

// Curves near 1 run along the top of a plot: every legend lies below the plot.
TEST(ReportCharts, LegendsLieBelowThePlot) {
  const ChartSeries high{"held-out set", "#000", true, std::vector<double>(50, 1.0)};
  const std::string svg = LineChart(FittedFrame("t", "rate", {high, high}, 0.0, 1.0), {high, high});
  const std::vector<double> plotTop = Numbers(svg, "class=\"plot\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
  const std::vector<double> plotHeight = Numbers(svg, "class=\"plot\"[^>]* height=\"([0-9.]+)\"");
  ASSERT_EQ(plotTop.size(), 1u);
  ASSERT_EQ(plotHeight.size(), 1u);
  const std::vector<double> legends =
      Numbers(svg, "class=\"legend\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
  ASSERT_EQ(legends.size(), 2u);
  for (double y : legends) EXPECT_GT(y - 11, plotTop[0] + plotHeight[0]);
}

// Every look-up table has a scale, and a bar of a value on the scale ends on its tick.
TEST(ReportFeatures, LookupTableBarsStandOnALabelledScale) {
  LookupTable table;
  for (int b = 0; b < kFeatureBins; ++b) table.bins[b] = {b == 3 ? 0.3 : 0.7 / 15, 1.0 / 16};
  const std::string svg = FeatureDrawing(0, 12345, table);
  const std::vector<double> labels = Numbers(svg, "class=\"tick bar-tick\"[^>]*>([0-9.]+)<");
  ASSERT_GE(labels.size(), 3u);
  EXPECT_EQ(labels.front(), 0.0);
  EXPECT_GE(labels.back(), 0.3);
  const std::vector<double> tickY = Numbers(
      svg,
      "<line class=\"grid\" x1=\"[0-9.]+\" y1=\"([0-9.]+)\"[^>]*/><text class=\"tick bar-tick\"");
  ASSERT_EQ(tickY.size(), labels.size());
  const std::vector<double> negTop =
      Numbers(svg, "<rect class=\"neg\" x=\"[0-9.]+\" y=\"([0-9.]+)\"");
  ASSERT_EQ(negTop.size(), 16u);
  const auto at = std::find(labels.begin(), labels.end(), 0.3);
  ASSERT_NE(at, labels.end());
  EXPECT_NEAR(negTop[3], tickY[at - labels.begin()], 0.06);
}

TEST(ReportPage, NamesTheModelDirectoryWithoutRunningItIntoASentence) {
  ReportInputs in;
  in.workDir = ".";
  in.model.features = {7};
  in.model.tables.resize(1);
  in.model.overlaps = {0.5};
  in.featureDrawings = 1;
  const std::string page = ReportPage(in);
  EXPECT_EQ(page.find(".."), std::string::npos);
  EXPECT_NE(page.find("<code>.</code>"), std::string::npos);
}

}  // namespace

}  // namespace trainer
