// A picture of a label scene with what was found in it: every label in a fixed
// colour, each truth box and each detection as an outline two pixels wide just
// inside the box, and each detection's score ("%.2f") in its top-left corner.
// One picture pixel per scene pixel. The label colours are muted (no channel
// above 191) and the outlines' colours saturated, so the two never coincide.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/status.h"
#include "detect/detection.h"
#include "imaging/gray_image.h"
#include "imaging/rgb_picture.h"

namespace trainer {

inline constexpr Rgb kDetectionColour{255, 230, 0};
inline constexpr Rgb kTruthColour{0, 255, 255};
inline constexpr int kOutlineWidth = 2;

// Neighbouring labels get clearly different hues.
Rgb LabelColour(std::uint8_t label);

// Writes an 8-bit RGB PNG. Truth boxes are drawn first, then the detections, then
// the scores, each over what was drawn before; a box's outline covers the pixel
// columns round(x) ... round(x + width) - 1 and the rows likewise, clipped to the
// scene. Written atomically; a failure names the path.
Status WriteScenePicture(const std::filesystem::path& path, const GrayImage& scene,
                         std::span<const Detection> detections, std::span<const Box> truth);

}  // namespace trainer
