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

Box NearWindow(const Box& truth, double minSize, double maxSize, SceneRandom& random) {
  const Box shaped = WindowShapedBox(truth);
  const double size = minSize + UnitInterval(random) * (maxSize - minSize);
  const double width = shaped.width * size;
  const double height = shaped.height * size;
  const double centreX =
      shaped.x + shaped.width / 2 + (2 * UnitInterval(random) - 1) * shaped.width;
  const double centreY =
      shaped.y + shaped.height / 2 + (UnitInterval(random) - 0.5) * shaped.height;
  return {std::floor(centreX - width / 2), std::floor(centreY - height / 2), width, height};
}

namespace {

bool Clear(const AnnotatedScene& scene, const Box& box, double maxOverlap) {
  return std::all_of(scene.truth.begin(), scene.truth.end(), [&](const Box& truth) {
    return IntersectionOverUnion(box, truth) < maxOverlap;
  });
}

Status TooFew(long long budget, long long found, long long wanted, double maxOverlap) {
  return Status::Failure(std::to_string(budget) + " random windows gave only " +
                         std::to_string(found) + " of the " + std::to_string(wanted) +
                         " negatives asked for that fit a scene and overlap every true box "
                         "by an IoU below " +
                         std::to_string(maxOverlap));
}

// The windows near each true box, from a stream of the seed of their own, so
// that the random windows are the same with them or without.
Status DrawNearWindows(std::span<const AnnotatedScene> scenes, const NegativeDraw& options,
                       std::vector<DrawnWindow>& windows) {
  long long boxes = 0;
  for (const AnnotatedScene& scene : scenes) boxes += static_cast<long long>(scene.truth.size());
  const long long wanted = boxes * options.nearEachBox;
  const long long budget = kDrawsPerWindow * wanted;
  SceneRandom random = SceneRandom::ForStream(options.seed, 1);
  long long draws = 0;
  long long found = 0;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    const AnnotatedScene& scene = scenes[s];
    for (const Box& truth : scene.truth) {
      for (int k = 0; k < options.nearEachBox; ++k) {
        for (; draws < budget; ++draws) {
          const Box box = NearWindow(truth, options.minSize, options.maxSize, random);
          if (LeavesScene(box, scene.width, scene.height) ||
              !Clear(scene, box, options.maxOverlap)) {
            continue;
          }
          windows.push_back({static_cast<int>(s), box});
          ++found;
          break;
        }
      }
    }
  }
  if (found < wanted) {
    return TooFew(budget, found, wanted, options.maxOverlap);
  }
  return {};
}

}  // namespace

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
    if (Clear(scene, box, options.maxOverlap)) windows.push_back({index, box});
  }
  Status status;
  if (static_cast<int>(windows.size()) < options.count) {
    status =
        TooFew(budget, static_cast<long long>(windows.size()), options.count, options.maxOverlap);
  }
  if (status.ok()) status = DrawNearWindows(scenes, options, windows);
  if (!status.ok()) windows.clear();
  return status;
}

}  // namespace trainer
