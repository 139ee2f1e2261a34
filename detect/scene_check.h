// Whether a label scene can be searched at the given scales: every resampled
// image stays within what the detector allocates tables for, and at least one
// window fits at one of the scales.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "detect/detector.h"

namespace trainer {

// The largest resampling factor the detector takes.
inline constexpr double kMaxScale = 16.0;

// Fails with a message that starts with name: the scene would be resampled to
// more pixels than the detector's tables are sized for at some scale, or no
// 64 x 128 window fits it at any scale (the message lists its size at each).
// Otherwise warnings gets one line (starting with name, without a line end)
// for each scale at which no window fits and that scale finds nothing.
// Precondition: every scale > 0 and finite; step >= 1.
Status CheckScene(const std::string& name, GrayView scene, const DetectorOptions& options,
                  std::vector<std::string>& warnings);

}  // namespace trainer
