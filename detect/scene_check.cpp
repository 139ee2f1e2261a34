#include "detect/scene_check.h"

#include <cstdio>

#include "detect/resample.h"

namespace trainer {

Status CheckSceneScales(const std::string& path, const GrayImage& scene,
                        const DetectorOptions& options) {
  bool anyWindow = false;
  for (const double scale : options.scales) {
    const int width = ResampledLength(scene.width, scale);
    const int height = ResampledLength(scene.height, scale);
    if (double(width) * height > kMaxResampledPixels) {
      char factor[40];
      std::snprintf(factor, sizeof factor, "%g", scale);
      return Status::Failure(path + ": at scale " + factor + " the scene would be " +
                             std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, more than the detector resamples to");
    }
    anyWindow = anyWindow || GridSize(width, height, options.step).columns > 0;
  }
  if (!anyWindow) {
    return Status::Failure(path + ": the scene is " + std::to_string(scene.width) + " x " +
                           std::to_string(scene.height) +
                           " pixels, smaller than a 64 x 128 window at every scale");
  }
  return {};
}

}  // namespace trainer
