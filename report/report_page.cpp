#include "report/report_page.h"

#include <algorithm>
#include <cmath>

#include "report/block_usage_map.h"
#include "report/curve_chart.h"
#include "report/feature_drawing.h"
#include "report/html_text.h"
#include "report/svg_chart.h"

namespace trainer {

namespace {

constexpr char kTrainingColor[] = "#1f5fa8";
constexpr char kHeldOutColor[] = "#d2601a";

constexpr char kStyle[] = R"(
body { font: 14px/1.4 system-ui, sans-serif; color: #222; margin: 24px; max-width: 1280px; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; border-bottom: 1px solid #ccc; }
p.lead { color: #555; margin: 0 0 12px; }
table.summary { border-collapse: collapse; }
table.summary td, table.summary th { padding: 3px 12px 3px 0; text-align: left; }
.charts, .features { display: flex; flex-wrap: wrap; gap: 12px; }
svg text { font: 11px system-ui, sans-serif; fill: #333; }
svg .chart-title, svg .caption { font-size: 13px; font-weight: 600; }
svg .plot { fill: #fafafa; stroke: #999; }
svg .grid { stroke: #e3e3e3; }
svg .window { fill: #fff; stroke: #555; }
svg .cells { stroke: #eee; fill: none; }
svg .block-a { fill: rgba(117, 80, 179, 0.35); stroke: #5b3d99; stroke-width: 1.5; }
svg .block-b { fill: rgba(0, 150, 136, 0.30); stroke: #00796b; stroke-width: 1.5;
               stroke-dasharray: 4 2; }
svg .pos { fill: #d2601a; }
svg .neg { fill: #1f5fa8; }
svg .baseline { stroke: #555; }
svg .note { fill: #666; }
.key span { display: inline-block; width: 12px; height: 12px; margin: 0 4px 0 12px;
            vertical-align: -2px; }
)";

std::string Rate(double value) {
  return std::isnan(value) ? std::string("n/a") : Format("%.6f", value);
}

// The worst-scored windows listed per class.
constexpr int kWorstWindows = 10;

std::string Context(const ReportInputs& in) {
  std::string html = "<table class=\"summary\">\n";
  for (const auto& [name, value] : in.context) {
    html += "<tr><th>" + HtmlEscape(name) + "</th><td>" + HtmlEscape(value) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

std::string Summary(const ReportInputs& in) {
  const int rounds = static_cast<int>(in.model.features.size());
  std::string html = "<table class=\"summary\">\n";
  html += Format("<tr><th>rounds</th><td>%d</td></tr>\n", rounds);
  if (!in.model.overlaps.empty()) {
    html += Format("<tr><th>overlap of the first / last round</th><td>%.6f / %.6f</td></tr>\n",
                   in.model.overlaps.front(), in.model.overlaps.back());
  }
  if (!in.training.empty()) {
    const RoundReport& last = in.training.back();
    html += Format(
        "<tr><th>training set after round %d</th><td>true-positive rate %s, "
        "false-positive rate %s</td></tr>\n",
        last.round, Rate(last.truePositive).c_str(), Rate(last.falsePositive).c_str());
  }
  if (!in.heldOut.empty()) {
    const RoundRates& last = in.heldOut.back();
    html += Format(
        "<tr><th>held-out set after round %d</th><td>true-positive rate %s, "
        "false-positive rate %s, area under the ROC curve %s</td></tr>\n",
        last.round, Rate(last.truePositive).c_str(), Rate(last.falsePositive).c_str(),
        Rate(last.auc).c_str());
  }
  return html + "</table>\n";
}

std::string Charts(const ReportInputs& in) {
  std::vector<double> trainingTrue;
  std::vector<double> trainingFalse;
  // A log's rounds are 1-based and consecutive from its last run's start.
  for (const RoundReport& r : in.training) {
    trainingTrue.resize(std::max<std::size_t>(trainingTrue.size(), r.round), NAN);
    trainingFalse.resize(trainingTrue.size(), NAN);
    trainingTrue[r.round - 1] = r.truePositive;
    trainingFalse[r.round - 1] = r.falsePositive;
  }
  std::vector<double> heldTrue;
  std::vector<double> heldFalse;
  std::vector<double> heldAuc;
  for (const RoundRates& r : in.heldOut) {
    heldTrue.push_back(r.truePositive);
    heldFalse.push_back(r.falsePositive);
    heldAuc.push_back(r.auc);
  }

  std::string html = "<div class=\"charts\">\n";
  const auto rateChart = [&](const char* title, const std::vector<double>& training,
                             const std::vector<double>& heldOut) {
    std::vector<ChartSeries> series;
    // The training curve wider, under the held-out one: at a rate of 1.0 both show.
    if (!training.empty()) {
      series.push_back({"training set", kTrainingColor, false, training, 5});
    }
    if (!heldOut.empty()) series.push_back({"held-out set", kHeldOutColor, true, heldOut});
    if (series.empty()) return;
    html += LineChart(FittedFrame(title, "rate", series, 0.0, 1.0), series);
  };
  rateChart("True-positive rate at threshold 0", trainingTrue, heldTrue);
  rateChart("False-positive rate at threshold 0", trainingFalse, heldFalse);
  if (!in.model.overlaps.empty()) {
    const std::vector<ChartSeries> series{{"overlap", kTrainingColor, false, in.model.overlaps}};
    html +=
        LineChart(FittedFrame("Overlap of the chosen feature's class histograms (lower is better)",
                              "overlap", series, 0.0, 1.0),
                  series);
  }
  if (!heldAuc.empty()) {
    const std::vector<ChartSeries> series{{"held-out set", kHeldOutColor, true, heldAuc}};
    html += LineChart(FittedFrame("Area under the ROC curve", "AUC", series, 0.0, 1.0), series);
  }
  return html + "</div>\n";
}

std::string Windows(const std::vector<ScoredWindow>& windows) {
  std::string html = "<table class=\"summary\">\n<tr><th>score</th><th>file</th></tr>\n";
  for (const ScoredWindow& w : windows) {
    html +=
        Format("<tr><td>%.6g</td><td><code>", w.score) + HtmlEscape(w.file) + "</code></td></tr>\n";
  }
  return html + "</table>\n";
}

// What the final model does on each set whose window scores are given.
std::string FinalModel(const ReportInputs& in) {
  struct Set {
    const char* name;
    const char* color;
    bool dashed;
    const std::vector<ScoredWindow>& windows;
  };
  std::vector<Set> sets;
  if (!in.trainingScores.empty())
    sets.push_back({"training set", kTrainingColor, false, in.trainingScores});
  if (!in.heldOutScores.empty())
    sets.push_back({"held-out set", kHeldOutColor, true, in.heldOutScores});
  if (sets.empty()) return "";
  std::vector<CurveSeries> roc, pr;
  for (const Set& set : sets) {
    const Confusion c = ConfusionAt(set.windows, 0);
    if (c.truePositives + c.falseNegatives > 0 && c.falsePositives + c.trueNegatives > 0) {
      roc.push_back({set.name, set.color, set.dashed, RocCurve(set.windows)});
    }
    if (c.truePositives + c.falseNegatives > 0) {
      pr.push_back({set.name, set.color, set.dashed, PrecisionRecallCurve(set.windows)});
    }
  }
  std::string html = Format(
      "<h2>The final model</h2>\n<p class=\"lead\">All %zu rounds, on every window of each set "
      "whose scores were given (score_model --scores).</p>\n<div class=\"charts\">\n",
      in.model.features.size());
  if (!roc.empty())
    html += CurveChart("ROC curve", "false-positive rate", "true-positive rate", roc);
  if (!pr.empty()) html += CurveChart("Precision and recall", "recall", "precision", pr);
  for (const Set& set : sets) {
    html += ScoreHistogram(std::string("Scores of the ") + set.name, set.windows);
  }
  html += "</div>\n";
  for (const Set& set : sets) {
    const Confusion c = ConfusionAt(set.windows, 0);
    html += Format(
        "<h3>Confusion counts of the %s at threshold 0</h3>\n<table class=\"summary\">\n"
        "<tr><th></th><th>detected</th><th>not detected</th></tr>\n"
        "<tr><th>positive windows</th><td>%d (true positives)</td><td>%d (false "
        "negatives)</td></tr>\n"
        "<tr><th>negative windows</th><td>%d (false positives)</td><td>%d (true "
        "negatives)</td></tr>\n"
        "</table>\n",
        set.name, c.truePositives, c.falseNegatives, c.falsePositives, c.trueNegatives);
    html += Format("<p class=\"lead\">The %d positive windows of the %s scored lowest:</p>\n",
                   kWorstWindows, set.name);
    html += Windows(WorstWindows(set.windows, true, kWorstWindows));
    html += Format("<p class=\"lead\">The %d negative windows of the %s scored highest:</p>\n",
                   kWorstWindows, set.name);
    html += Windows(WorstWindows(set.windows, false, kWorstWindows));
  }
  return html;
}

std::string Features(const ReportInputs& in) {
  const int rounds = static_cast<int>(in.model.features.size());
  const int count = std::clamp(in.featureDrawings, 0, rounds);
  std::string html = Format(
      "<h2>The first %d of the %d selected features</h2>\n<p class=\"lead\">training_report "
      "--features N draws the first N (--features %d draws them all).</p>\n"
      "<p class=\"lead key\">Each feature compares the "
      "label histograms of two blocks of the window<span style=\"background:#7550b3\"></span>"
      "first block<span style=\"background:#009688\"></span>second block.<br>Beside it, its "
      "look-up table over the 16 bins of the feature value, 0 to 1, each class's shares on "
      "the scale at its left:<span "
      "style=\"background:#d2601a\"></span>positive class<span "
      "style=\"background:#1f5fa8\"></span>negative class.</p>\n"
      "<div class=\"features\">\n",
      count, rounds, rounds);
  for (int r = 0; r < count; ++r) {
    html += FeatureDrawing(r, in.model.features[r], in.model.tables[r]);
  }
  return html + "</div>\n";
}

}  // namespace

std::string ReportPage(const ReportInputs& in) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Training report</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>Training report</h1>\n";
  // The path stands on its own: a full stop after "." would read as "..".
  html += "<p class=\"lead\">Rates count windows with score &#8805; 0 as detected. Model: <code>" +
          HtmlEscape(in.workDir) + "</code></p>\n";
  html += Context(in);
  html += Summary(in);
  html += "<h2>Rounds</h2>\n" + Charts(in);
  html += FinalModel(in);
  html += Features(in);
  html += Format(
      "<h2>Blocks chosen</h2>\n<p class=\"lead\">How often each block is one of the two blocks "
      "of a selected feature, over all %zu rounds; each cell marks the centre of one block.</p>\n",
      in.model.features.size());
  html += BlockUsageMap(BlockUsage(in.model.features));
  html += "</body>\n</html>\n";
  return html;
}

}  // namespace trainer
