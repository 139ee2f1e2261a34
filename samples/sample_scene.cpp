#include "samples/sample_scene.h"

#include <algorithm>

namespace trainer {

namespace {

// Each body part takes one of a few label values, so that its blocks fall into
// a few label bins; the jitter keeps them from being single labels.
constexpr int kHeadLabels[] = {180, 200, 222};
constexpr int kTorsoLabels[] = {40, 100, 140};
constexpr int kLegLabels[] = {20, 72, 120};

template <int n>
int PartLabel(SceneRandom& random, const int (&palette)[n]) {
  const int label = palette[random.Between(0, n - 1)] + random.Between(-3, 3);
  return std::clamp(label, 0, 255);
}

void Plot(const LabelCanvas& canvas, int x, int y, int label) {
  const std::size_t at = static_cast<std::size_t>(y) * canvas.width + x;
  canvas.pixels[at] = static_cast<std::uint8_t>(label);
  if (canvas.drawn != nullptr) canvas.drawn[at] = true;
}

// Inclusive corners, clipped to the canvas.
void FillRect(const LabelCanvas& canvas, int x0, int y0, int x1, int y1, int label) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, canvas.width - 1);
  y1 = std::min(y1, canvas.height - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) Plot(canvas, x, y, label);
  }
}

void FillEllipse(const LabelCanvas& canvas, int cx, int cy, int rx, int ry, int label) {
  const long long limit = 1LL * rx * rx * ry * ry;
  for (int y = std::max(cy - ry, 0); y <= std::min(cy + ry, canvas.height - 1); ++y) {
    for (int x = std::max(cx - rx, 0); x <= std::min(cx + rx, canvas.width - 1); ++x) {
      const long long dx = x - cx;
      const long long dy = y - cy;
      if (dx * dx * ry * ry + dy * dy * rx * rx <= limit) Plot(canvas, x, y, label);
    }
  }
}

void DrawClutterShape(SceneRandom& random, const LabelCanvas& canvas) {
  const int label = random.Between(0, 255);
  const int cx = random.Between(0, kImageWidth - 1);
  const int cy = random.Between(0, kImageHeight - 1);
  const int rx = random.Between(3, 20);
  const int ry = random.Between(3, 28);
  if (random.Chance(50)) {
    FillRect(canvas, cx - rx, cy - ry, cx + rx, cy + ry, label);
  } else {
    FillEllipse(canvas, cx, cy, rx, ry, label);
  }
}

}  // namespace

void DrawClutter(SceneRandom& random, const LabelCanvas& canvas) {
  const int shapes = random.Between(3, 9);
  for (int i = 0; i < shapes; ++i) DrawClutterShape(random, canvas);
}

namespace {

void DrawHead(SceneRandom& random, const LabelCanvas& canvas, int cx, int cy) {
  const int rx = random.Between(6, 9);
  FillEllipse(canvas, cx, cy, rx, rx + random.Between(0, 3), PartLabel(random, kHeadLabels));
}

// Returns the torso's bottom row.
int DrawTorso(SceneRandom& random, const LabelCanvas& canvas, int cx, int top) {
  const int halfWidth = random.Between(10, 15);
  const int bottom = top + random.Between(36, 48);
  FillRect(canvas, cx - halfWidth, top, cx + halfWidth, bottom, PartLabel(random, kTorsoLabels));
  return bottom;
}

void DrawLegs(SceneRandom& random, const LabelCanvas& canvas, int cx, int top) {
  const int width = random.Between(6, 9);
  const int gap = random.Between(1, 6);
  const int bottom = top + random.Between(36, 50);
  const int label = PartLabel(random, kLegLabels);
  const int innerLeft = cx - gap / 2 - 1;
  const int innerRight = cx + (gap + 1) / 2;
  FillRect(canvas, innerLeft - width + 1, top, innerLeft, bottom, label);
  FillRect(canvas, innerRight, top, innerRight + width - 1, bottom, label);
}

void DrawPerson(SceneRandom& random, const LabelCanvas& canvas, int cx, int headY) {
  DrawHead(random, canvas, cx, headY);
  const int torsoBottom = DrawTorso(random, canvas, cx, headY + random.Between(7, 11));
  DrawLegs(random, canvas, cx + random.Between(-2, 2), torsoBottom - 2);
}

}  // namespace

// Negatives that share parts with the person layout, so that no single
// block pair separates the classes.
void DrawDecoys(SceneRandom& random, const LabelCanvas& canvas, bool wholePerson) {
  if (random.Chance(35)) {
    DrawTorso(random, canvas, random.Between(12, 52), random.Between(10, 70));
  }
  if (random.Chance(25)) {
    DrawHead(random, canvas, random.Between(6, 58), random.Between(50, 120));
  }
  if (random.Chance(20)) {
    DrawLegs(random, canvas, random.Between(14, 50), random.Between(30, 80));
  }
  if (random.Chance(8) && wholePerson) {
    const int cx = random.Chance(50) ? random.Between(6, 18) : random.Between(46, 58);
    DrawPerson(random, canvas, cx, random.Between(10, 40));
  }
}

void DrawPersonLayout(SceneRandom& random, const LabelCanvas& canvas) {
  DrawPerson(random, canvas, random.Between(28, 36), random.Between(14, 22));
  if (random.Chance(30)) DrawClutterShape(random, canvas);
}

void AddPixelNoise(SceneRandom& random, const LabelCanvas& canvas) {
  const std::size_t count = static_cast<std::size_t>(canvas.width) * canvas.height;
  for (std::size_t i = 0; i < count; ++i) {
    if (random.Chance(4)) canvas.pixels[i] = static_cast<std::uint8_t>(random.Between(0, 255));
  }
}

void DrawScene(std::uint64_t seed, bool positive, int index, SceneImage& image) {
  const std::uint64_t stream = (positive ? std::uint64_t{1} << 32 : std::uint64_t{2} << 32) |
                               static_cast<std::uint32_t>(index);
  SceneRandom random = SceneRandom::ForStream(seed, stream);
  const LabelCanvas canvas{.pixels = image.data(), .width = kImageWidth, .height = kImageHeight};
  image.fill(static_cast<std::uint8_t>(random.Between(0, 255)));
  DrawClutter(random, canvas);
  if (positive) {
    DrawPersonLayout(random, canvas);
  } else {
    DrawDecoys(random, canvas);
  }
  AddPixelNoise(random, canvas);
}

}  // namespace trainer
