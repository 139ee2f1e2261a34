// Window scores of a scene at several scales: the scene resampled by nearest
// neighbour by each factor (detect/resample.h), and every window of the
// resampled image on the step's grid scored (detect/window_scores.h).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "detect/window_scores.h"

namespace trainer {

struct ScaleScores {
  double scale = 1.0;
  int width = 0;  // the resampled image
  int height = 0;
  WindowGridSize grid;
  std::vector<double> scores;  // row after row
  // With a rejection trace, per window: 0 for one scored through every round,
  // else the 1-based round that rejected it (its score is then the partial
  // score there). Empty without a trace.
  std::vector<std::int32_t> rejectedAt;
  // With a rejection trace and neighbour means, per window: its full score
  // where the means need it (a survivor, or a rejected neighbour of one scored
  // through every round), NaN elsewhere. Empty otherwise.
  std::vector<double> full;
  // With neighbour means (detect/neighbour_means.h), per window: the mean of
  // its own and its neighbours' scores, which detection then uses. Empty
  // without them.
  std::vector<double> means;
};

// A scale's entry without scores: the scene's size resampled by `scale` and the
// grid of windows at `step` in it (no columns when no window fits).
ScaleScores ScaleGrid(GrayView scene, double scale, int step);

// One entry per scale at which at least one window fits, in the order given,
// scored by the given kernel, by default the fastest that runs here.
// Precondition: every scale > 0 and finite; step >= 1; threads >= 1; kernel.runsHere.
std::vector<ScaleScores> ScoreScene(
    const ModelPlan& plan, GrayView scene, std::span<const double> scales, int step, int threads,
    WindowScoringScratch& scratch,
    const WindowScoringKernel& kernel = FastestKernel(WindowScoringKernels()));

}  // namespace trainer
