#include "detect/many_scenes.h"

#include <cstddef>

#include "detect/resample.h"

namespace trainer {

bool IsSmallScene(GrayView scene, std::span<const double> scales) {
  double pixels = 0.0;
  for (const double scale : scales) {
    pixels += double(ResampledLength(scene.width, scale)) * ResampledLength(scene.height, scale);
  }
  return pixels <= double(1 << 20);
}

void DetectInScenes(const ModelPlan& plan, std::span<const GrayView> scenes,
                    const DetectorOptions& options, std::span<SceneResult> results) {
  std::vector<std::size_t> small;
  std::vector<std::size_t> large;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    (IsSmallScene(scenes[i], options.scales) ? small : large).push_back(i);
  }
  if (small.size() < std::size_t(options.threads)) {
    large.insert(large.end(), small.begin(), small.end());
    small.clear();
  }
  DetectorOptions alone = options;
  alone.threads = 1;
#pragma omp parallel num_threads(options.threads) if (!small.empty())
  {
    WindowScoringScratch scratch;
#pragma omp for schedule(dynamic, 1)
    for (std::size_t k = 0; k < small.size(); ++k) {
      results[small[k]] = DetectInScene(plan, scenes[small[k]], alone, scratch);
    }
  }
  WindowScoringScratch scratch;
  for (const std::size_t i : large) results[i] = DetectInScene(plan, scenes[i], options, scratch);
}

}  // namespace trainer
