// The final model's score of every window of a set, as score_model --scores
// writes them ("window,class,file,score", a header line first), and what the
// report shows of them: the ROC and precision-recall curves, per-class score
// histograms, the confusion counts at a threshold and the worst-scored windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

struct ScoredWindow {
  bool positive;
  std::string file;
  double score;
};

inline constexpr char kWindowScoresHeader[] = "window,class,file,score";

// A failure names the file (as `name`) and the line.
Status ParseWindowScores(std::string_view text, std::string_view name,
                         std::vector<ScoredWindow>& windows);

struct CurvePoint {
  double x;
  double y;
};

// (false-positive rate, true-positive rate) as the threshold falls past each
// distinct score, from (0, 0) to (1, 1); a window is detected when its score is
// at least the threshold. Precondition: both classes present.
std::vector<CurvePoint> RocCurve(const std::vector<ScoredWindow>& windows);

// (recall, precision) at each distinct score taken as the threshold, highest
// first. Precondition: at least one positive.
std::vector<CurvePoint> PrecisionRecallCurve(const std::vector<ScoredWindow>& windows);

struct Confusion {
  int truePositives;
  int falseNegatives;
  int falsePositives;
  int trueNegatives;
};

// Detected: score >= threshold.
Confusion ConfusionAt(const std::vector<ScoredWindow>& windows, double threshold);

// The `count` windows of the class scored worst: positives lowest first,
// negatives highest first; ties in file order.
std::vector<ScoredWindow> WorstWindows(const std::vector<ScoredWindow>& windows, bool positive,
                                       int count);

}  // namespace trainer
