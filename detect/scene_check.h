// Whether a scene can be scanned at the given scales: it must hold a window at
// one of them, and no scale may resample it beyond the detector's memory bound.
#pragma once

#include <string>

#include "common/status.h"
#include "detect/detector.h"
#include "imaging/gray_image.h"

namespace trainer {

// The largest resampled scene: a bound on memory, under 1 GB of shared tables.
inline constexpr double kMaxResampledPixels = 32.0 * 1024 * 1024;

// Fails, naming the scene's path, when it cannot be used at these scales.
Status CheckSceneScales(const std::string& path, const GrayImage& scene,
                        const DetectorOptions& options);

}  // namespace trainer
