#include "samples/scene_windows.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "samples/scene_random.h"

namespace trainer {

namespace {

constexpr long long kDrawsPerWindow = 1000;

// The scene index under the centre of window index i, kept inside the scene.
int SourceIndex(double origin, int i, double pixelSize, int length) {
  const double source = std::floor(origin + (i + 0.5) * pixelSize);
  return static_cast<int>(std::clamp(source, 0.0, static_cast<double>(length - 1)));
}

// Uniform in [0, 1) from the top 53 bits.
double UnitInterval(SceneRandom& random) {
  return static_cast<double>(random.Next() >> 11) * 0x1.0p-53;
}

}  // namespace

Box WindowShapedBox(const Box& box) {
  const double height = std::max(box.height, 2 * box.width);
  const double width = height / 2;
  return Box{box.x + (box.width - width) / 2, box.y + (box.height - height) / 2, width, height};
}

bool LeavesScene(const Box& box, int width, int height) {
  return box.x < 0 || box.y < 0 || box.x + box.width > width || box.y + box.height > height;
}

bool MeetsScene(const Box& box, int width, int height) {
  return box.x < width && box.y < height && box.x + box.width > 0 && box.y + box.height > 0;
}

GrayImage CutWindow(const GrayImage& scene, const Box& box, bool mirrored) {
  std::vector<int> columns(kImageWidth);
  std::vector<int> rows(kImageHeight);
  for (int x = 0; x < kImageWidth; ++x) {
    columns[x] = SourceIndex(box.x, x, box.width / kImageWidth, scene.width);
  }
  for (int y = 0; y < kImageHeight; ++y) {
    rows[y] = SourceIndex(box.y, y, box.height / kImageHeight, scene.height);
  }
  if (mirrored) std::reverse(columns.begin(), columns.end());
  GrayImage window{kImageWidth, kImageHeight, std::vector<std::uint8_t>(kPixelCount)};
  for (int y = 0; y < kImageHeight; ++y) {
    const std::uint8_t* source = scene.pixels.data() + std::size_t(rows[y]) * scene.width;
    for (int x = 0; x < kImageWidth; ++x) window.pixels[y * kImageWidth + x] = source[columns[x]];
  }
  return window;
}

std::vector<Box> JitteredWindows(const Box& window, int copies, std::uint64_t seed,
                                 std::uint64_t stream) {
  SceneRandom random = SceneRandom::ForStream(seed, stream);
  const auto between = [&](double lo, double hi) { return lo + UnitInterval(random) * (hi - lo); };
  std::vector<Box> boxes;
  for (int i = 0; i < copies; ++i) {
    const double dx = between(-0.1, 0.1) * window.width;
    const double dy = between(-0.05, 0.05) * window.height;
    const double factor = between(0.9, 1.1);
    const double width = window.width * factor;
    const double height = window.height * factor;
    boxes.push_back({window.x + dx + (window.width - width) / 2,
                     window.y + dy + (window.height - height) / 2, width, height});
  }
  return boxes;
}

Status DrawNegativeWindows(std::span<const AnnotatedScene> scenes, const NegativeDraw& options,
                           std::vector<DrawnWindow>& windows) {
  windows.clear();
  SceneRandom random(options.seed);
  const long long budget = kDrawsPerWindow * options.count;
  for (long long draw = 0; draw < budget && static_cast<int>(windows.size()) < options.count;
       ++draw) {
    const int index = random.Between(0, static_cast<int>(scenes.size()) - 1);
    const AnnotatedScene& scene = scenes[index];
    const double size =
        options.minSize + UnitInterval(random) * (options.maxSize - options.minSize);
    const double width = kImageWidth * size;
    const double height = kImageHeight * size;
    if (width > scene.width || height > scene.height) continue;
    const Box box{static_cast<double>(random.Between(0, static_cast<int>(scene.width - width))),
                  static_cast<double>(random.Between(0, static_cast<int>(scene.height - height))),
                  width, height};
    const bool clear = std::all_of(scene.truth.begin(), scene.truth.end(), [&](const Box& truth) {
      return IntersectionOverUnion(box, truth) < options.maxOverlap;
    });
    if (clear) windows.push_back({index, box});
  }
  if (static_cast<int>(windows.size()) < options.count) {
    const int found = static_cast<int>(windows.size());
    windows.clear();
    return Status::Failure(std::to_string(budget) + " random windows gave only " +
                           std::to_string(found) + " of the " + std::to_string(options.count) +
                           " negatives asked for that fit a scene and overlap every true box "
                           "by an IoU below " +
                           std::to_string(options.maxOverlap));
  }
  return {};
}

}  // namespace trainer
