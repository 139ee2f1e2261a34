// Detection in one scene: every window scored at every scale, the windows that
// reach the threshold as boxes in scene pixels, and greedy non-maximum
// suppression over all scales together.
#pragma once

#include <vector>

#include "detect/detection.h"
#include "detect/scene_scores.h"

namespace trainer {

struct DetectorOptions {
  std::vector<double> scales{1.0};  // each > 0 and finite; a repeated one is scored again
  int step = 8;                     // >= 1
  double threshold = 0.0;           // a window is detected when its score is at least this
  double maxOverlap = 0.5;          // suppression keeps boxes with IoU <= this to a kept one
  int threads = 1;                  // >= 1
  // A rejection trace's thresholds, one per round of the plan: windows are
  // scored with early rejection (detect/rejecting_scores.h) and a rejected one is
  // never a detection. Empty: every window is scored through every round.
  std::vector<double> rejection;
  // Whether a window is detected, and ranked, by the mean of its own and its
  // neighbours' scores (detect/neighbour_means.h) instead of its own score.
  // With a trace, the survivors' rejected neighbours are then scored through
  // every round, so that a survivor's mean is the one without a trace.
  bool neighbourMeans = false;
};

struct SceneResult {
  std::vector<ScaleScores> scales;    // scales with at least one window, as given
  std::vector<Detection> detections;  // kept, by descending score
};

// The window at grid column c and row r of the image resampled by scale, in
// scene pixels: (c * step / scale, r * step / scale, 64 / scale, 128 / scale).
Box WindowBox(int column, int row, int step, double scale);

// Precondition: the options are as documented above, and rejection, when not
// empty, has one threshold per round of the plan.
SceneResult DetectInScene(const ModelPlan& plan, GrayView scene, const DetectorOptions& options,
                          WindowScoringScratch& scratch);

}  // namespace trainer
