#include "detect/scene_scores.h"

#include "detect/resample.h"

namespace trainer {

ScaleScores ScaleGrid(GrayView scene, double scale, int step) {
  ScaleScores entry;
  entry.scale = scale;
  entry.width = ResampledLength(scene.width, scale);
  entry.height = ResampledLength(scene.height, scale);
  entry.grid = GridSize(entry.width, entry.height, step);
  return entry;
}

std::vector<ScaleScores> ScoreScene(const ModelPlan& plan, GrayView scene,
                                    std::span<const double> scales, int step, int threads,
                                    WindowScoringScratch& scratch,
                                    const WindowScoringKernel& kernel) {
  std::vector<ScaleScores> result;
  for (const double scale : scales) {
    ScaleScores entry = ScaleGrid(scene, scale, step);
    if (entry.grid.columns == 0) continue;
    // Scale 1 is the scene itself; no copy is made.
    if (scale == 1.0) {
      entry.scores = kernel.run(plan, scene, step, threads, scratch);
    } else {
      entry.scores = kernel.run(plan, ResampleNearest(scene, scale), step, threads, scratch);
    }
    result.push_back(std::move(entry));
  }
  return result;
}

}  // namespace trainer
