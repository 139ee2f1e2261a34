#include "detect/scene_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "detect/label_palette.h"
#include "imaging/bitmap_font.h"
#include "imaging/png_encoder.h"

namespace trainer {

LegendSize LegendSizeFor(int labelCount, int sceneHeight) {
  LegendSize size;
  const int gap = kLegendRow - kSwatchHeight;
  size.rows = std::max(1, (sceneHeight - 2 * kLegendMargin + gap) / kLegendRow);
  size.columns = (labelCount + size.rows - 1) / size.rows;
  size.width = kLegendMargin + size.columns * kLegendColumn;
  size.height = 2 * kLegendMargin + std::min(size.rows, labelCount) * kLegendRow - gap;
  return size;
}

namespace {

struct PixelBox {
  int x0, y0, x1, y1;  // inclusive
};

PixelBox ToPixels(const Box& box) {
  const auto x0 = static_cast<int>(std::lround(box.x));
  const auto y0 = static_cast<int>(std::lround(box.y));
  return {x0, y0, static_cast<int>(std::lround(box.x + box.width)) - 1,
          static_cast<int>(std::lround(box.y + box.height)) - 1};
}

void DrawOutline(RgbPicture& picture, const Box& box, Rgb colour) {
  const PixelBox p = ToPixels(box);
  if (p.x1 < p.x0 || p.y1 < p.y0) return;
  const int w = kOutlineWidth - 1;
  picture.Fill(p.x0, p.y0, p.x1, std::min(p.y0 + w, p.y1), colour);
  picture.Fill(p.x0, std::max(p.y1 - w, p.y0), p.x1, p.y1, colour);
  picture.Fill(p.x0, p.y0, std::min(p.x0 + w, p.x1), p.y1, colour);
  picture.Fill(std::max(p.x1 - w, p.x0), p.y0, p.x1, p.y1, colour);
}

constexpr int kTextScale = 2;  // picture pixels per glyph pixel

// The score in the detection colour on a black strip, inside the box's outline.
void DrawScore(RgbPicture& picture, const Box& box, double score) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.2f", score);
  const PixelBox p = ToPixels(box);
  const int left = p.x0 + kOutlineWidth + 1;
  const int top = p.y0 + kOutlineWidth + 1;
  picture.Fill(left - 1, top - 1, left + length * kGlyphAdvance * kTextScale - 1,
               top + kGlyphRows * kTextScale, Rgb{0, 0, 0});
  DrawText(picture, left, top, std::string_view(text, std::min<int>(length, sizeof text - 1)),
           kTextScale, kDetectionColour);
}

}  // namespace

Status WriteScenePicture(const std::filesystem::path& path, const GrayImage& scene,
                         std::span<const Detection> detections, std::span<const Box> truth) {
  const std::array<Rgb, 256> palette = ScenePalette(scene);
  RgbPicture drawn(scene.width, scene.height);
  std::array<bool, 256> present{};
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      const std::uint8_t label = scene.pixels[static_cast<std::size_t>(y) * scene.width + x];
      present[label] = true;
      drawn.Set(x, y, palette[label]);
    }
  }
  for (const Box& box : truth) DrawOutline(drawn, box, kTruthColour);
  for (const Detection& detection : detections) {
    DrawOutline(drawn, detection.box, kDetectionColour);
  }
  for (const Detection& detection : detections) DrawScore(drawn, detection.box, detection.score);

  const int labelCount = static_cast<int>(std::count(present.begin(), present.end(), true));
  const LegendSize legend = LegendSizeFor(std::max(labelCount, 1), scene.height);
  RgbPicture picture(scene.width + legend.width, std::max(scene.height, legend.height));
  for (int y = 0; y < scene.height; ++y) {
    const std::uint8_t* row = drawn.Row(y);
    for (int x = 0; x < scene.width; ++x)
      picture.Set(x, y, {row[3 * x], row[3 * x + 1], row[3 * x + 2]});
  }
  int entry = 0;
  for (int label = 0; label < 256; ++label) {
    if (!present[label]) continue;
    const int left = scene.width + kLegendMargin + entry / legend.rows * kLegendColumn;
    const int top = kLegendMargin + entry % legend.rows * kLegendRow;
    picture.Fill(left, top, left + kSwatchWidth - 1, top + kSwatchHeight - 1, palette[label]);
    DrawText(picture, left + kSwatchWidth + kTextScale * 2, top, std::to_string(label), kTextScale,
             kLegendText);
    ++entry;
  }
  std::string bytes;
  if (const Status encoded = EncodePng(picture, bytes); !encoded.ok()) {
    return Status::Failure(path.string() + ": " + encoded.message());
  }
  return WriteFileAtomically(path, bytes);
}

}  // namespace trainer
