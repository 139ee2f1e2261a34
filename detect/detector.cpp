#include "detect/detector.h"

#include <cstdlib>

#include "common/constants.h"
#include "detect/neighbour_means.h"
#include "detect/rejecting_scores.h"
#include "detect/suppression.h"

namespace trainer {

Box WindowBox(int column, int row, int step, double scale) {
  return Box{column * step / scale, row * step / scale, kImageWidth / scale, kImageHeight / scale};
}

SceneResult DetectInScene(const ModelPlan& plan, GrayView scene, const DetectorOptions& options,
                          WindowScoringScratch& scratch) {
  SceneResult result;
  const int scoredStep = options.neighbourMeans ? NeighbourGridStep(options.step) : options.step;
  if (options.rejection.empty()) {
    result.scales = ScoreScene(plan, scene, options.scales, scoredStep, options.threads, scratch);
  } else {
    // Fails only for options that break this function's precondition.
    const int reach = options.neighbourMeans ? NeighbourReach(options.step) : 0;
    if (!ScoreSceneRejecting(plan, options.rejection, scene, options.scales, scoredStep,
                             options.threads, result.scales, reach)
             .ok()) {
      std::abort();
    }
  }
  if (options.neighbourMeans) {
    for (ScaleScores& entry : result.scales) entry = NeighbourMeans(entry, options.step);
  }
  std::vector<Detection> found;
  for (const ScaleScores& entry : result.scales) {
    for (int r = 0; r < entry.grid.rows; ++r) {
      for (int c = 0; c < entry.grid.columns; ++c) {
        const std::size_t at = std::size_t(r) * entry.grid.columns + c;
        const double score = entry.means.empty() ? entry.scores[at] : entry.means[at];
        const bool rejected = !entry.rejectedAt.empty() && entry.rejectedAt[at] != 0;
        if (score >= options.threshold && !rejected) {
          found.push_back({WindowBox(c, r, options.step, entry.scale), score, entry.scale});
        }
      }
    }
  }
  result.detections = SuppressNonMaxima(std::move(found), options.maxOverlap);
  return result;
}

}  // namespace trainer
