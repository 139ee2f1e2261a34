#include "samples/scene_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "common/atomic_file.h"
#include "imaging/pgm_encoder.h"
#include "samples/sample_scene.h"
#include "samples/truth_csv.h"

namespace trainer {

namespace {

// Independent random streams of one scene, so that the background and the noise
// do not depend on how many people are placed.
enum Stream : std::uint64_t {
  kBackgroundStream = 3,
  kPlacementStream = 4,
  kPersonStream = 5,
  kNoiseStream = 6,
  kSetStream = 7,
};

SceneRandom StreamOf(std::uint64_t seed, Stream stream, int index = 0) {
  return SceneRandom::ForStream(seed,
                                (std::uint64_t{stream} << 32) | static_cast<std::uint32_t>(index));
}

// Every tile is drawn as a negative window of its own, clipped to the tile as a
// negative sample is clipped to its window, and without the negatives' rare whole
// person: off its window's centre it is a hard negative, but a window of the
// scene centred on it would see a person that no truth box names.
void DrawBackground(std::uint64_t seed, GrayImage& scene) {
  SceneRandom random = StreamOf(seed, kBackgroundStream);
  const auto base = static_cast<std::uint8_t>(random.Between(0, 255));
  std::fill(scene.pixels.begin(), scene.pixels.end(), base);
  SceneImage tile;
  const LabelCanvas canvas{.pixels = tile.data(), .width = kImageWidth, .height = kImageHeight};
  for (int top = 0; top < scene.height; top += kImageHeight) {
    for (int left = 0; left < scene.width; left += kImageWidth) {
      tile.fill(base);
      DrawClutter(random, canvas);
      DrawDecoys(random, canvas, false);
      for (int y = top; y < std::min(top + kImageHeight, scene.height); ++y) {
        std::copy_n(tile.data() + (y - top) * kImageWidth,
                    std::min(kImageWidth, scene.width - left),
                    scene.pixels.data() + static_cast<std::size_t>(y) * scene.width + left);
      }
    }
  }
}

bool Overlaps(const Box& a, const Box& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The person's layout drawn in its own window, then copied into the box by nearest
// neighbour, pixel by pixel where the layout was drawn.
void DrawPerson(std::uint64_t seed, int index, const Box& box, GrayImage& scene) {
  SceneImage labels{};
  std::array<bool, kPixelCount> drawn{};
  SceneRandom random = StreamOf(seed, kPersonStream, index);
  DrawPersonLayout(random, LabelCanvas{.pixels = labels.data(),
                                       .width = kImageWidth,
                                       .height = kImageHeight,
                                       .drawn = drawn.data()});
  const auto width = static_cast<int>(box.width);
  const auto height = static_cast<int>(box.height);
  for (int j = 0; j < height; ++j) {
    const int v = j * kImageHeight / height;
    for (int i = 0; i < width; ++i) {
      const int u = i * kImageWidth / width;
      if (!drawn[v * kImageWidth + u]) continue;
      const std::size_t at =
          static_cast<std::size_t>(box.y + j) * scene.width + static_cast<std::size_t>(box.x + i);
      scene.pixels[at] = labels[v * kImageWidth + u];
    }
  }
}

// Rounded as doubles first, so that no size overflows an int.
bool BoxFits(double size, int width, int height, int& boxWidth, int& boxHeight) {
  const double w = std::round(kImageWidth * size);
  const double h = std::round(kImageHeight * size);
  if (!(w >= 1 && h >= 1 && w <= width && h <= height)) return false;
  boxWidth = static_cast<int>(w);
  boxHeight = static_cast<int>(h);
  return true;
}

}  // namespace

GeneratedScene GenerateScene(std::uint64_t seed, int width, int height, int people,
                             const std::vector<double>& sizes) {
  GeneratedScene scene;
  scene.image.width = width;
  scene.image.height = height;
  scene.image.pixels.resize(static_cast<std::size_t>(width) * height);
  DrawBackground(seed, scene.image);

  SceneRandom placement = StreamOf(seed, kPlacementStream);
  for (int person = 0; person < people; ++person) {
    const double size = sizes[placement.Between(0, static_cast<int>(sizes.size()) - 1)];
    int boxWidth = 0;
    int boxHeight = 0;
    if (!BoxFits(size, width, height, boxWidth, boxHeight)) continue;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const Box box{static_cast<double>(placement.Between(0, width - boxWidth)),
                    static_cast<double>(placement.Between(0, height - boxHeight)),
                    static_cast<double>(boxWidth), static_cast<double>(boxHeight)};
      if (std::none_of(scene.truth.begin(), scene.truth.end(),
                       [&](const Box& placed) { return Overlaps(box, placed); })) {
        DrawPerson(seed, person, box, scene.image);
        scene.truth.push_back(box);
        break;
      }
    }
  }

  SceneRandom noise = StreamOf(seed, kNoiseStream);
  AddPixelNoise(noise,
                LabelCanvas{.pixels = scene.image.pixels.data(), .width = width, .height = height});
  return scene;
}

std::uint64_t SceneSeed(std::uint64_t setSeed, int index) {
  return StreamOf(setSeed, kSetStream, index).Next();
}

namespace {

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

Status CheckSceneSetOptions(const SceneSetOptions& options) {
  if (options.count < 0 || options.count > kMaxSceneCount) {
    return Status::Failure("the scene count " + std::to_string(options.count) +
                           " is outside 0 ... " + std::to_string(kMaxSceneCount));
  }
  const std::string scene = std::to_string(options.width) + " x " + std::to_string(options.height);
  if (options.width < kImageWidth || options.height < kImageHeight ||
      options.width > kMaxSceneSide || options.height > kMaxSceneSide) {
    return Status::Failure("a scene of " + scene + " is outside 64 x 128 ... " +
                           std::to_string(kMaxSceneSide) + " x " + std::to_string(kMaxSceneSide));
  }
  if (options.people < 0 || options.people > kMaxPeoplePerScene) {
    return Status::Failure("the people per scene " + std::to_string(options.people) +
                           " are outside 0 ... " + std::to_string(kMaxPeoplePerScene));
  }
  if (options.sizes.empty()) return Status::Failure("no person size is given");
  for (const double size : options.sizes) {
    if (!(std::isfinite(size) && size > 0)) {
      return Status::Failure("the person size " + Number(size) + " is not a positive number");
    }
    int boxWidth = 0;
    int boxHeight = 0;
    if (!BoxFits(size, options.width, options.height, boxWidth, boxHeight)) {
      return Status::Failure("the person size " + Number(size) + " gives a box of " +
                             Number(std::round(kImageWidth * size)) + " x " +
                             Number(std::round(kImageHeight * size)) +
                             ", which is empty or larger than the " + scene + " scene");
    }
  }
  return {};
}

std::string SceneFileName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "scene_%04d.pgm", index);
  return name;
}

Status WriteScenes(const std::filesystem::path& directory, const SceneSetOptions& options) {
  if (Status checked = CheckSceneSetOptions(options); !checked.ok()) return checked;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    return Status::Failure("cannot create " + directory.string() + ": " + error.message(),
                           error.value());
  }
  std::vector<TruthBox> truth;
  for (int i = 0; i < options.count; ++i) {
    const GeneratedScene scene = GenerateScene(SceneSeed(options.seed, i), options.width,
                                               options.height, options.people, options.sizes);
    const std::string name = SceneFileName(i);
    if (Status written = WriteFileAtomically(directory / name, EncodePgm(scene.image));
        !written.ok()) {
      return written;
    }
    for (const Box& box : scene.truth) truth.push_back({name, box});
  }
  return WriteFileAtomically(directory / "truth.csv", FormatTruthCsv(truth));
}

}  // namespace trainer
