// Line charts as inline SVG: one <path class="curve"> per series over rounds
// 1 .. N, with axes, ticks and a legend below the plot, where it never hides a
// curve. Nothing outside the SVG is referenced.
#pragma once

#include <string>
#include <vector>

namespace trainer {

struct ChartSeries {
  std::string label;
  std::string color;  // a CSS colour
  bool dashed;
  std::vector<double> values;  // values[i] belongs to round i + 1; NaN leaves a gap
  // Wider under a narrower series drawn after it, so that both show where they meet.
  double width = 2;
};

struct ChartFrame {
  std::string title;
  std::string yLabel;
  double yMin;  // yMin < yMax
  double yMax;
};

// The round step of 1, 2 or 5 times a power of ten that cuts span into at most
// `ticks` parts. Precondition: span > 0, ticks >= 1.
double NiceStep(double span, int ticks);

// The value range of the series widened to round tick steps, within [floor, ceiling].
ChartFrame FittedFrame(std::string title, std::string yLabel,
                       const std::vector<ChartSeries>& series, double floor, double ceiling);

// Precondition: at least one series with at least one value.
std::string LineChart(const ChartFrame& frame, const std::vector<ChartSeries>& series);

}  // namespace trainer
