#include "detect/scene_check.h"

#include <cstdio>

#include "detect/resample.h"

namespace trainer {

namespace {

// The largest resampled scene: a bound on memory, under 1 GB of shared tables.
constexpr double kMaxResampledPixels = 32.0 * 1024 * 1024;

std::string Number(const char* format, double value) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

Status CheckScene(const std::string& name, GrayView scene, const DetectorOptions& options,
                  std::vector<std::string>& warnings) {
  warnings.clear();
  bool anyWindow = false;
  std::string sizes;
  for (const double scale : options.scales) {
    const int width = ResampledLength(scene.width, scale);
    const int height = ResampledLength(scene.height, scale);
    if (double(width) * height > kMaxResampledPixels) {
      warnings.clear();
      return Status::Failure(name + ": at scale " + Number("%g", scale) + " the scene would be " +
                             std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, more than the detector resamples to");
    }
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    sizes += (sizes.empty() ? "" : ", ") + ("at scale " + Number("%g", scale) + " " + size);
    if (GridSize(width, height, options.step).columns > 0) {
      anyWindow = true;
    } else {
      warnings.push_back(name + ": at scale " + Number("%g", scale) + " the scene is " + size +
                         " pixels, smaller than a 64 x 128 window; no windows at that scale");
    }
  }
  if (!anyWindow) {
    warnings.clear();
    return Status::Failure(name + ": the scene is " + std::to_string(scene.width) + " x " +
                           std::to_string(scene.height) +
                           " pixels, smaller than a 64 x 128 window at every scale (" + sizes +
                           ")");
  }
  return {};
}

}  // namespace trainer
