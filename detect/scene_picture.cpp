#include "detect/scene_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "imaging/bitmap_font.h"
#include "imaging/png_encoder.h"

namespace trainer {

Rgb LabelColour(std::uint8_t label) {
  // Hues a golden angle apart, two brightness levels alternating.
  const double hue = std::fmod(label * 137.50776405, 360.0) / 60.0;
  const double value = label % 2 == 0 ? 0.75 : 0.55;
  const double chroma = value * 0.5;
  const double second = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  const double low = value - chroma;
  double r = low, g = low, b = low;
  switch (static_cast<int>(hue)) {
    case 0:
      r += chroma, g += second;
      break;
    case 1:
      r += second, g += chroma;
      break;
    case 2:
      g += chroma, b += second;
      break;
    case 3:
      g += second, b += chroma;
      break;
    case 4:
      r += second, b += chroma;
      break;
    default:
      r += chroma, b += second;
      break;
  }
  const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {channel(r), channel(g), channel(b)};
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
  std::array<Rgb, 256> palette;
  for (int label = 0; label < 256; ++label) {
    palette[label] = LabelColour(static_cast<std::uint8_t>(label));
  }
  RgbPicture picture(scene.width, scene.height);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      picture.Set(x, y, palette[scene.pixels[static_cast<std::size_t>(y) * scene.width + x]]);
    }
  }
  for (const Box& box : truth) DrawOutline(picture, box, kTruthColour);
  for (const Detection& detection : detections) {
    DrawOutline(picture, detection.box, kDetectionColour);
  }
  for (const Detection& detection : detections) DrawScore(picture, detection.box, detection.score);
  std::string bytes;
  if (const Status encoded = EncodePng(picture, bytes); !encoded.ok()) {
    return Status::Failure(path.string() + ": " + encoded.message());
  }
  return WriteFileAtomically(path, bytes);
}

}  // namespace trainer
