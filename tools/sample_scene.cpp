/*
 * Paints one synthetic label window, either with an upright figure near the middle or with decoys.
 * Everything is painted into the same image in layers, later shapes over earlier ones: background,
 * figure or decoys, sometimes another shape, and pixel noise last. One generator, seeded from the
 * seed, the class and the index, is passed by reference through all the steps. Adding, removing or
 * moving a draw therefore changes everything drawn after it.
 */
#include "tools/sample_scene.h"

#include <algorithm>

// splitmix64: tiny, fast, and fully specified, unlike the standard distributions
// whose output differs between library implementations.
class SceneRandom {
 public:
  explicit SceneRandom(std::uint64_t seed) : state_(seed) {}

  // The step is odd, so the state runs through all 2^64 values before it repeats; unsigned
  // overflow simply wraps.
  std::uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15); }

  // Uniform in lo ... hi (inclusive) by the multiply-shift map over 32 random bits.
  int Between(int lo, int hi) {
    // Precondition: lo <= hi. For Between(0, 99) the span is 100: random bits of 0x80000000 give
    // 50, and the largest value, 0xFFFFFFFF, gives 99, so hi is reached but never passed.
    const auto span = static_cast<std::uint64_t>(hi - lo + 1);
    return lo + static_cast<int>(((Next() >> 32) * span) >> 32);
  }

  bool Chance(int percent) { return Between(0, 99) < percent; }

  // Each step can be undone, so different inputs give different outputs.
  static std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

// Each body part takes one of a few label values, so that its blocks fall into
// a few label bins; the jitter keeps them from being single labels.
static constexpr int kHeadLabels[] = {180, 200, 222};
static constexpr int kTorsoLabels[] = {40, 100, 140};
static constexpr int kLegLabels[] = {20, 72, 120};

template <int n>
static int PartLabel(SceneRandom& random, const int (&palette)[n]) {
  // With the present palettes labels run from 17 to 225, so the clamp matters only if a value
  // nearer to 0 or 255 is added.
  const int label = palette[random.Between(0, n - 1)] + random.Between(-3, 3);
  return std::clamp(label, 0, 255);
}

// Inclusive corners, clipped to the window.
static void FillRect(SceneImage& image, int x0, int y0, int x1, int y1, int label) {
  // A rectangle wholly outside the window ends up with its corners crossed, and the loops then
  // paint nothing.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, kImageWidth - 1);
  y1 = std::min(y1, kImageHeight - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) image[y * kImageWidth + x] = static_cast<std::uint8_t>(label);
  }
}

static void FillEllipse(SceneImage& image, int cx, int cy, int rx, int ry, int label) {
  // The ellipse equation multiplied by rx² * ry², so it needs no division or rounding. For rx = 6
  // and ry = 8 the limit is 2304: the pixel at dx = 6, dy = 0 gives exactly 2304 and is painted,
  // the one below it gives 2340 and is not.
  const long long limit = 1LL * rx * rx * ry * ry;
  for (int y = std::max(cy - ry, 0); y <= std::min(cy + ry, kImageHeight - 1); ++y) {
    for (int x = std::max(cx - rx, 0); x <= std::min(cx + rx, kImageWidth - 1); ++x) {
      const long long dx = x - cx;
      const long long dy = y - cy;
      if (dx * dx * ry * ry + dy * dy * rx * rx <= limit) {
        image[y * kImageWidth + x] = static_cast<std::uint8_t>(label);
      }
    }
  }
}

static void DrawClutterShape(SceneRandom& random, SceneImage& image) {
  const int label = random.Between(0, 255);
  const int cx = random.Between(0, kImageWidth - 1);
  const int cy = random.Between(0, kImageHeight - 1);
  const int rx = random.Between(3, 20);
  const int ry = random.Between(3, 28);
  if (random.Chance(50)) {
    FillRect(image, cx - rx, cy - ry, cx + rx, cy + ry, label);
  } else {
    FillEllipse(image, cx, cy, rx, ry, label);
  }
}

static void DrawBackground(SceneRandom& random, SceneImage& image) {
  // Overwrites whatever the caller's image held, so this has to come before any shape.
  image.fill(static_cast<std::uint8_t>(random.Between(0, 255)));
  const int shapes = random.Between(3, 9);
  for (int i = 0; i < shapes; ++i) DrawClutterShape(random, image);
}

static void DrawHead(SceneRandom& random, SceneImage& image, int cx, int cy) {
  const int rx = random.Between(6, 9);
  FillEllipse(image, cx, cy, rx, rx + random.Between(0, 3), PartLabel(random, kHeadLabels));
}

// Returns the torso's bottom row.
static int DrawTorso(SceneRandom& random, SceneImage& image, int cx, int top) {
  const int halfWidth = random.Between(10, 15);
  const int bottom = top + random.Between(36, 48);
  FillRect(image, cx - halfWidth, top, cx + halfWidth, bottom, PartLabel(random, kTorsoLabels));
  return bottom;
}

static void DrawLegs(SceneRandom& random, SceneImage& image, int cx, int top) {
  const int width = random.Between(6, 9);
  const int gap = random.Between(1, 6);
  const int bottom = top + random.Between(36, 50);
  const int label = PartLabel(random, kLegLabels);
  // Exactly `gap` columns stay free between the legs: with cx = 32 and gap = 3 the left leg ends
  // at column 30 and the right one starts at 34.
  const int innerLeft = cx - gap / 2 - 1;
  const int innerRight = cx + (gap + 1) / 2;
  FillRect(image, innerLeft - width + 1, top, innerLeft, bottom, label);
  FillRect(image, innerRight, top, innerRight + width - 1, bottom, label);
}

static void DrawPerson(SceneRandom& random, SceneImage& image, int cx, int headY) {
  DrawHead(random, image, cx, headY);
  const int torsoBottom = DrawTorso(random, image, cx, headY + random.Between(7, 11));
  // The legs start two rows above the torso's bottom, so the parts join. A tall figure can reach
  // past the last row, where FillRect clips it.
  DrawLegs(random, image, cx + random.Between(-2, 2), torsoBottom - 2);
}

// Negatives that share parts with the person layout, so that no single
// block pair separates the classes.
static void DrawDecoys(SceneRandom& random, SceneImage& image) {
  // The four chances are independent, so a negative may hold several decoys or none at all.
  if (random.Chance(35)) {
    DrawTorso(random, image, random.Between(12, 52), random.Between(10, 70));
  }
  if (random.Chance(25)) {
    DrawHead(random, image, random.Between(6, 58), random.Between(50, 120));
  }
  if (random.Chance(20)) {
    DrawLegs(random, image, random.Between(14, 50), random.Between(30, 80));
  }
  if (random.Chance(8)) {
    // A whole figure can appear in a negative too, but centred at 6 to 18 or 46 to 58, clear of
    // the 28 to 36 used for positives.
    const int cx = random.Chance(50) ? random.Between(6, 18) : random.Between(46, 58);
    DrawPerson(random, image, cx, random.Between(10, 40));
  }
}

static void AddPixelNoise(SceneRandom& random, SceneImage& image) {
  for (auto& label : image) {
    if (random.Chance(4)) label = static_cast<std::uint8_t>(random.Between(0, 255));
  }
}

void DrawScene(std::uint64_t seed, bool positive, int index, SceneImage& image) {
  // The class fills the upper 32 bits and the index the lower ones, so no two scenes of a seed
  // share a stream. The cast to 32 bits keeps the sign of a negative index out of the class bits.
  const std::uint64_t stream = (positive ? std::uint64_t{1} << 32 : std::uint64_t{2} << 32) |
                               static_cast<std::uint32_t>(index);
  // The stream is mixed before it meets the seed; a plain XOR would give seed 0 with index 1 the
  // same start as seed 1 with index 0.
  SceneRandom random(SceneRandom::Mix(seed ^ SceneRandom::Mix(stream)));
  DrawBackground(random, image);
  if (positive) {
    DrawPerson(random, image, random.Between(28, 36), random.Between(14, 22));
    // Painted after the figure, so this shape can hide part of it.
    if (random.Chance(30)) DrawClutterShape(random, image);
  } else {
    DrawDecoys(random, image);
  }
  AddPixelNoise(random, image);
}
