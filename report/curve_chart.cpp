#include "report/curve_chart.h"

#include <algorithm>
#include <array>

#include "report/html_text.h"

namespace trainer {

namespace {

constexpr double kLeft = 48, kTop = 28, kPlot = 220, kWidth = 300;
constexpr int kHistogramBins = 40;
constexpr char kPositiveColor[] = "#d2601a";
constexpr char kNegativeColor[] = "#1f5fa8";

std::string Frame(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                  double height) {
  std::string svg = Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" role=\"img\">\n"
      "<text class=\"chart-title\" x=\"%.0f\" y=\"16\">%s</text>\n"
      "<rect class=\"plot\" x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/>\n",
      kWidth, height, kLeft, HtmlEscape(title).c_str(), kLeft, kTop, kPlot, kPlot);
  svg += Format("<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n", kLeft + kPlot / 2,
                kTop + kPlot + 30, HtmlEscape(xLabel).c_str());
  svg += Format(
      "<text x=\"12\" y=\"%.0f\" text-anchor=\"middle\" transform=\"rotate(-90 12 "
      "%.0f)\">%s</text>\n",
      kTop + kPlot / 2, kTop + kPlot / 2, HtmlEscape(yLabel).c_str());
  return svg;
}

}  // namespace

std::string CurveChart(const std::string& title, const std::string& xLabel,
                       const std::string& yLabel, const std::vector<CurveSeries>& series) {
  const double height = kTop + kPlot + 44 + 16 * static_cast<double>(series.size());
  std::string svg = Frame(title, xLabel, yLabel, height);
  for (int t = 0; t <= 4; ++t) {
    const double v = t / 4.0;
    svg += Format(
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.2g</text>"
        "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%.2g</text>\n",
        kLeft + v * kPlot, kTop + kPlot + 14, v, kLeft - 4, kTop + (1 - v) * kPlot + 4, v);
  }
  double legendY = kTop + kPlot + 50;
  for (const CurveSeries& s : series) {
    std::string d;
    for (const CurvePoint& p : s.points) {
      d += Format("%s%.1f %.1f", d.empty() ? "M" : " L", kLeft + p.x * kPlot,
                  kTop + (1 - p.y) * kPlot);
    }
    const char* dash = s.dashed ? " stroke-dasharray=\"6 4\"" : "";
    svg += Format(
        "<path class=\"curve\" data-series=\"%s\" d=\"%s\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"2\"%s/>\n",
        HtmlEscape(s.label).c_str(), d.c_str(), s.color.c_str(), dash);
    svg += Format(
        "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"%s/>"
        "<text x=\"%.0f\" y=\"%.0f\">%s</text>\n",
        kLeft, legendY - 4, kLeft + 24, legendY - 4, s.color.c_str(), dash, kLeft + 30, legendY,
        HtmlEscape(s.label).c_str());
    legendY += 16;
  }
  return svg + "</svg>\n";
}

std::string ScoreHistogram(const std::string& title, const std::vector<ScoredWindow>& windows) {
  double low = windows.front().score, high = low;
  for (const ScoredWindow& w : windows) {
    low = std::min(low, w.score);
    high = std::max(high, w.score);
  }
  if (high == low) high = low + 1;
  std::array<std::array<double, kHistogramBins>, 2> shares{};
  std::array<int, 2> counts{};
  for (const ScoredWindow& w : windows) {
    const int bin = std::min(kHistogramBins - 1,
                             static_cast<int>((w.score - low) / (high - low) * kHistogramBins));
    shares[w.positive][bin] += 1;
    ++counts[w.positive];
  }
  double top = 0;
  for (int c = 0; c < 2; ++c) {
    for (double& s : shares[c]) {
      s = counts[c] > 0 ? s / counts[c] : 0;
      top = std::max(top, s);
    }
  }
  const double height = kTop + kPlot + 76;
  std::string svg = Frame(title, "score", "share of the class's windows", height);
  svg += Format(
      "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"start\">%.4g</text>"
      "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%.4g</text>"
      "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"end\">%.2g</text>\n",
      kLeft, kTop + kPlot + 14, low, kLeft + kPlot, kTop + kPlot + 14, high, kLeft - 4, kTop + 8,
      top);
  const double barWidth = kPlot / kHistogramBins;
  for (int c = 0; c < 2; ++c) {
    std::string d;
    for (int b = 0; b < kHistogramBins; ++b) {
      const double y = kTop + kPlot * (1 - (top > 0 ? shares[c][b] / top : 0));
      d += d.empty() ? Format("M%.1f %.1f", kLeft, y) : Format(" V%.1f", y);
      d += Format(" H%.1f", kLeft + (b + 1) * barWidth);
    }
    svg += Format(
        "<path class=\"histogram\" data-class=\"%s\" d=\"%s\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"2\"/>\n",
        c ? "positive" : "negative", d.c_str(), c ? kPositiveColor : kNegativeColor);
  }
  if (low <= 0 && 0 <= high) {
    const double x = kLeft + (0 - low) / (high - low) * kPlot;
    svg += Format(
        "<line class=\"baseline\" x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" "
        "stroke-dasharray=\"3 3\"/><text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">0</text>\n",
        x, kTop, x, kTop + kPlot, x, kTop - 2);
  }
  svg += Format(
      "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"/>"
      "<text x=\"%.0f\" y=\"%.0f\">positive windows (%d)</text>\n"
      "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"2\"/>"
      "<text x=\"%.0f\" y=\"%.0f\">negative windows (%d)</text>\n",
      kLeft, kTop + kPlot + 46, kLeft + 24, kTop + kPlot + 46, kPositiveColor, kLeft + 30,
      kTop + kPlot + 50, counts[1], kLeft, kTop + kPlot + 62, kLeft + 24, kTop + kPlot + 62,
      kNegativeColor, kLeft + 30, kTop + kPlot + 66, counts[0]);
  return svg + "</svg>\n";
}

}  // namespace trainer
