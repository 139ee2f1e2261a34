// Charts of the final model's window scores as inline SVG: curves over the unit
// square (ROC, precision-recall) and the per-class histogram of the scores.
#pragma once

#include <string>
#include <vector>

#include "report/window_scores.h"

namespace trainer {

struct CurveSeries {
  std::string label;
  std::string color;  // a CSS colour
  bool dashed;
  std::vector<CurvePoint> points;  // in [0, 1] x [0, 1]
};

// Precondition: at least one series.
std::string CurveChart(const std::string& title, const std::string& xLabel,
                       const std::string& yLabel, const std::vector<CurveSeries>& series);

// Each class's share of its windows in each of 40 equal score bins between the
// lowest and the highest score, with the threshold 0 marked. Precondition:
// windows is not empty.
std::string ScoreHistogram(const std::string& title, const std::vector<ScoredWindow>& windows);

}  // namespace trainer
