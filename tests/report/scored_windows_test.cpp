// The final model's figures from window scores: the ROC curve's area is the
// scorer's AUC, the precision-recall points and confusion counts are those of
// their definitions, the worst windows are the class's extremes, and the page
// shows them all; malformed score files are refused naming the line.
#include <gtest/gtest.h>

#include <random>

#include "report/report_page.h"
#include "report/window_scores.h"
#include "scoring/roc.h"

namespace trainer {

namespace {

std::vector<ScoredWindow> RandomWindows(int positives, int negatives, int seed) {
  std::mt19937 random(seed);
  // Few distinct scores, so that ties across the classes occur.
  std::uniform_int_distribution<int> score(-6, 6);
  std::vector<ScoredWindow> windows;
  for (int i = 0; i < positives + negatives; ++i) {
    windows.push_back({i < positives, "f_" + std::to_string(i),
                       static_cast<double>(score(random) + (i < positives))});
  }
  return windows;
}

TEST(WindowScores, RocAreaIsTheScorersAucAndPointsFollowTheDefinitions) {
  for (int seed = 0; seed < 20; ++seed) {
    const std::vector<ScoredWindow> windows = RandomWindows(37, 91, seed);
    std::vector<double> scores;
    for (const ScoredWindow& w : windows) scores.push_back(w.score);
    const std::vector<CurvePoint> roc = RocCurve(windows);
    ASSERT_EQ(roc.front().x, 0);
    ASSERT_EQ(roc.back().x, 1);
    ASSERT_EQ(roc.back().y, 1);
    double area = 0;
    for (std::size_t k = 1; k < roc.size(); ++k) {
      area += (roc[k].x - roc[k - 1].x) * (roc[k].y + roc[k - 1].y) / 2;
    }
    EXPECT_NEAR(area, AreaUnderRoc(scores, 37), 1e-12) << seed;
    // Each point after the first is the rates at one distinct score as threshold.
    const std::vector<CurvePoint> pr = PrecisionRecallCurve(windows);
    ASSERT_EQ(pr.size() + 1, roc.size());
    for (std::size_t k = 0; k < pr.size(); ++k) {
      double threshold = 1e9;
      for (const ScoredWindow& w : windows) {
        const Confusion c = ConfusionAt(windows, w.score);
        if (c.truePositives / 37.0 == roc[k + 1].y && c.falsePositives / 91.0 == roc[k + 1].x) {
          threshold = std::min(threshold, w.score);
        }
      }
      const Confusion c = ConfusionAt(windows, threshold);
      EXPECT_EQ(pr[k].x, c.truePositives / 37.0);
      EXPECT_EQ(pr[k].y, c.truePositives / double(c.truePositives + c.falsePositives));
    }
  }
}

TEST(WindowScores, ConfusionAndWorstWindows) {
  const std::vector<ScoredWindow> windows{{true, "a", 3},  {true, "b", -1},  {true, "c", 0},
                                          {false, "d", 0}, {false, "e", -2}, {false, "f", 5},
                                          {true, "g", -1}};
  const Confusion c = ConfusionAt(windows, 0);
  EXPECT_EQ(c.truePositives, 2);
  EXPECT_EQ(c.falseNegatives, 2);
  EXPECT_EQ(c.falsePositives, 2);
  EXPECT_EQ(c.trueNegatives, 1);
  const std::vector<ScoredWindow> positives = WorstWindows(windows, true, 3);
  ASSERT_EQ(positives.size(), 3u);
  EXPECT_EQ(positives[0].file + positives[1].file + positives[2].file, "bgc");
  const std::vector<ScoredWindow> negatives = WorstWindows(windows, false, 10);
  ASSERT_EQ(negatives.size(), 3u);
  EXPECT_EQ(negatives[0].file + negatives[1].file + negatives[2].file, "fde");
}

TEST(WindowScores, ParsesTheScorersCsvAndNamesTheBadLine) {
  std::vector<ScoredWindow> windows;
  ASSERT_TRUE(ParseWindowScores("window,class,file,score\n0,positive,p/f_0.dat,1.5\r\n"
                                "1,negative,\"a,\"\"b\",-2\n",
                                "s.csv", windows)
                  .ok());
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(windows[0].positive);
  EXPECT_EQ(windows[0].score, 1.5);
  EXPECT_EQ(windows[1].file, "a,\"b");
  EXPECT_EQ(windows[1].score, -2);
  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"round,x\n", "s.csv: line 1: the header must be window,class,file,score"},
      {"window,class,file,score\n", "s.csv holds no window"},
      {"window,class,file,score\n0,pos,f,1\n",
       "s.csv: line 2: the class must be positive or negative"},
      {"window,class,file,score\n0,positive,f,x\n",
       "s.csv: line 2: the score is not a finite number"},
      {"window,class,file,score\n0,positive,f,nan\n",
       "s.csv: line 2: the score is not a finite number"},
      {"window,class,file,score\n0,positive,f\n",
       "s.csv: line 2: expected window,class,file,score"},
      {"window,class,file,score\n0,positive,f,1,2\n", "s.csv: line 2: more than 4 fields"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(ParseWindowScores(c.text, "s.csv", windows).message(), c.message) << c.text;
  }
}

TEST(ReportPage, ShowsTheContextAndTheFinalModelOfEachSetGiven) {
  ReportInputs in;
  in.workDir = "/runs/one";
  in.context = {{"build", "Release <b>"}};
  in.model.features = {5, 7};
  in.model.tables.resize(2);
  in.model.overlaps = {0.4, 0.5};
  in.featureDrawings = 12;
  in.training = {{1, 1.0, 0.1}, {2, 1.0, 0.0}};
  in.heldOut = {{1, 1.0, 0.2, 0.9}, {2, 1.0, 0.1, 0.95}};
  std::string page = ReportPage(in);
  EXPECT_NE(page.find("<td>Release &lt;b&gt;</td>"), std::string::npos);
  EXPECT_EQ(page.find("The final model"), std::string::npos);
  EXPECT_NE(page.find("(lower is better)"), std::string::npos);
  EXPECT_NE(page.find("The first 2 of the 2 selected features"), std::string::npos);
  // The training curve is wider than the held-out one drawn over it.
  EXPECT_NE(page.find("data-series=\"training set\""), std::string::npos);
  EXPECT_NE(page.find("stroke-width=\"5\""), std::string::npos);

  in.heldOutScores = RandomWindows(3, 20, 1);
  in.heldOutScores[0].file = "held/worst.dat";
  in.heldOutScores[0].score = -100;
  page = ReportPage(in);
  EXPECT_NE(page.find("ROC curve"), std::string::npos);
  EXPECT_NE(page.find("Precision and recall"), std::string::npos);
  EXPECT_NE(page.find("Scores of the held-out set"), std::string::npos);
  EXPECT_NE(page.find("Confusion counts of the held-out set at threshold 0"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>-100</td><td><code>held/worst.dat</code>"), std::string::npos);
  EXPECT_EQ(page.find("Scores of the training set"), std::string::npos);
}

}  // namespace

}  // namespace trainer
