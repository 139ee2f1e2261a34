#include "report/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "report/html_text.h"

namespace trainer {

namespace {

constexpr double kWidth = 600;
constexpr double kHeight = 340;
constexpr double kLeft = 60;
constexpr double kRight = 16;
constexpr double kTop = 34;
constexpr double kBottom = 64;  // tick labels, the axis label, then the legend

}  // namespace

double NiceStep(double span, int ticks) {
  const double raw = span / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * magnitude >= raw) return factor * magnitude;
  }
  return 10.0 * magnitude;
}

ChartFrame FittedFrame(std::string title, std::string yLabel,
                       const std::vector<ChartSeries>& series, double floor, double ceiling) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const ChartSeries& s : series) {
    for (double v : s.values) {
      if (std::isnan(v)) continue;
      low = std::min(low, v);
      high = std::max(high, v);
    }
  }
  if (low > high) {
    low = floor;
    high = ceiling;
  }
  if (high - low < 1e-9) {
    low -= 0.05;
    high += 0.05;
  }
  const double step = NiceStep(high - low, 5);
  low = std::max(floor, std::floor(low / step) * step);
  high = std::min(ceiling, std::ceil(high / step) * step);
  if (high <= low) high = low + step;
  return ChartFrame{std::move(title), std::move(yLabel), low, high};
}

std::string LineChart(const ChartFrame& frame, const std::vector<ChartSeries>& series) {
  std::size_t rounds = 1;
  for (const ChartSeries& s : series) rounds = std::max(rounds, s.values.size());
  const double xLow = rounds > 1 ? 1.0 : 0.5;
  const double xHigh = rounds > 1 ? static_cast<double>(rounds) : 1.5;
  const double plotWidth = kWidth - kLeft - kRight;
  const double plotHeight = kHeight - kTop - kBottom;
  const auto X = [&](double round) { return kLeft + (round - xLow) / (xHigh - xLow) * plotWidth; };
  const auto Y = [&](double value) {
    const double clamped = std::clamp(value, frame.yMin, frame.yMax);
    return kTop + (frame.yMax - clamped) / (frame.yMax - frame.yMin) * plotHeight;
  };

  std::string svg = Format(
      "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
      "viewBox=\"0 0 %.0f %.0f\" role=\"img\">\n<title>%s</title>\n",
      kWidth, kHeight, kWidth, kHeight, HtmlEscape(frame.title).c_str());
  svg += Format("<text class=\"chart-title\" x=\"%.1f\" y=\"20\">%s</text>\n", kLeft,
                HtmlEscape(frame.title).c_str());
  svg += Format("<rect class=\"plot\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\"/>\n",
                kLeft, kTop, plotWidth, plotHeight);

  const double yStep = NiceStep(frame.yMax - frame.yMin, 5);
  for (double v = std::ceil(frame.yMin / yStep - 1e-9) * yStep; v <= frame.yMax + yStep * 1e-9;
       v += yStep) {
    svg += Format(
        "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
        "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
        kLeft, Y(v), kLeft + plotWidth, Y(v), kLeft - 6, Y(v) + 4,
        std::round(v / yStep) * yStep + 0.0);
  }
  const double xStep = std::max(1.0, NiceStep(xHigh - xLow, 8));
  for (double r = xStep; r <= xHigh; r += xStep) {
    if (r < xLow) continue;
    svg += Format(
        "<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>"
        "<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%.0f</text>\n",
        X(r), kTop, X(r), kTop + plotHeight, X(r), kTop + plotHeight + 16, r);
  }
  svg += Format("<text class=\"axis\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">round</text>\n",
                kLeft + plotWidth / 2, kTop + plotHeight + 32);
  svg += Format(
      "<text class=\"axis\" transform=\"translate(16 %.1f) rotate(-90)\" "
      "text-anchor=\"middle\">%s</text>\n",
      kTop + plotHeight / 2, HtmlEscape(frame.yLabel).c_str());

  for (std::size_t k = 0; k < series.size(); ++k) {
    const ChartSeries& s = series[k];
    std::string d;
    bool open = false;
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      if (std::isnan(s.values[i])) {
        open = false;
        continue;
      }
      d += Format("%s%.2f %.2f ", open ? "L" : "M", X(i + 1.0), Y(s.values[i]));
      open = true;
    }
    svg += Format(
        "<path class=\"curve\" data-series=\"%s\" d=\"%s\" fill=\"none\" stroke=\"%s\" "
        "stroke-width=\"%g\"%s/>\n",
        HtmlEscape(s.label).c_str(), d.c_str(), s.color.c_str(), s.width,
        s.dashed ? " stroke-dasharray=\"6 4\"" : "");
    if (s.values.size() == 1 && !std::isnan(s.values[0])) {
      svg += Format("<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\" fill=\"%s\"/>\n", X(1), Y(s.values[0]),
                    s.color.c_str());
    }
    // One row under the plot: curves near either end of the scale stay visible.
    const double legendY = kHeight - 8;
    const double legendX = kLeft + 150.0 * static_cast<double>(k);
    svg += Format(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"2\"%s/>"
        "<text class=\"legend\" x=\"%.1f\" y=\"%.1f\">%s</text>\n",
        legendX, legendY - 4, legendX + 24, legendY - 4, s.color.c_str(),
        s.dashed ? " stroke-dasharray=\"6 4\"" : "", legendX + 30, legendY,
        HtmlEscape(s.label).c_str());
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace trainer
