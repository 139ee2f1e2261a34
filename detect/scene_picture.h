// A picture of a label scene with what was found in it: every label in its
// colour (detect/label_palette.h), each truth box and each detection as an
// outline two pixels wide just inside the box, each detection's score ("%.2f")
// in its top-left corner, and at the right a legend of the labels the scene
// holds. One picture pixel per scene pixel, the scene at the top left. The label
// colours are muted (no channel above 191) and the outlines' colours
// saturated, so the two never coincide.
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

// The legend, on black right of the scene: an entry per label the scene holds,
// in label order, down a column and on in the next, each a swatch of the
// label's colour and the label's number to its right in kLegendText (the
// bitmap font at twice its size). Entry i of a legend of `rows` rows has its
// swatch's top-left corner at (scene width + kLegendMargin + (i / rows) *
// kLegendColumn, kLegendMargin + (i % rows) * kLegendRow).
inline constexpr Rgb kLegendText{220, 220, 220};
inline constexpr int kLegendMargin = 6;
inline constexpr int kSwatchWidth = 12;
inline constexpr int kSwatchHeight = 10;
inline constexpr int kLegendRow = 14;
inline constexpr int kLegendColumn = 48;

struct LegendSize {
  int rows = 0;     // entries per column: as many as the scene's height holds, at least 1
  int columns = 0;  // columns of entries
  int width = 0;    // pixels right of the scene
  int height = 0;   // pixels from the top, which may be more than the scene's height
};

// Precondition: labelCount >= 1, sceneHeight >= 0.
LegendSize LegendSizeFor(int labelCount, int sceneHeight);

// Writes an 8-bit RGB PNG of (scene width + legend width) x max(scene height,
// legend height) pixels, black where neither scene nor legend is. Truth boxes are
// drawn first, then the detections, then the scores, each over what was drawn
// before; a box's outline covers the pixel columns round(x) ... round(x + width)
// - 1 and the rows likewise, clipped to the scene. Written atomically; a failure
// names the path.
Status WriteScenePicture(const std::filesystem::path& path, const GrayImage& scene,
                         std::span<const Detection> detections, std::span<const Box> truth);

}  // namespace trainer
