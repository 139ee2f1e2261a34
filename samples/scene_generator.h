// Scenes with known answers for the detector: a background of the training
// set's negative kind (the scene is tiled by 64 x 128 windows, each with the
// clutter and the partial decoys of a negative sample over one base label of the
// scene, so that no whole person appears outside the truth boxes) with
// the positive samples' person layout drawn at known, non-overlapping places,
// possibly enlarged or shrunk by nearest neighbour, and the samples' pixel noise
// over everything. The scene of (seed, width, height, people, sizes) is the same
// on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "imaging/box.h"
#include "imaging/gray_image.h"

namespace trainer {

struct GeneratedScene {
  GrayImage image;
  std::vector<Box> truth;  // one box per person, in the order drawn, integer pixels
};

// Each person gets one of `sizes` (factors of the 64 x 128 window, the box then
// round(64 * size) x round(128 * size)) and a place where its box overlaps no
// other; a person whose box does not fit the scene, or for whom 100 tries find no
// place, is left out, so truth may hold fewer than `people` boxes. The box is the
// window the layout is drawn in; the layout lies inside it.
// Preconditions: width >= 64, height >= 128, people >= 0, sizes not empty, every
// size finite and > 0.
GeneratedScene GenerateScene(std::uint64_t seed, int width, int height, int people,
                             const std::vector<double>& sizes = {1.0});

// The seed of scene `index` of a set written with WriteScenes and `setSeed`.
std::uint64_t SceneSeed(std::uint64_t setSeed, int index);

struct SceneSetOptions {
  int count = 1;
  int width = 640;
  int height = 480;
  int people = 4;
  std::vector<double> sizes{1.0};
  std::uint64_t seed = 1;
};

inline constexpr int kMaxSceneCount = 10000;  // the four digits of the file names
inline constexpr int kMaxSceneSide = 16384;
inline constexpr int kMaxPeoplePerScene = 1000;

// Fails when options cannot make a set, naming the value: a count outside
// 0 ... kMaxSceneCount, a scene narrower than 64, lower than 128 or with a side
// above kMaxSceneSide, people outside 0 ... kMaxPeoplePerScene, no size, a size
// that is not a positive number or gives an empty box or one larger than the scene.
Status CheckSceneSetOptions(const SceneSetOptions& options);

// The file names of the scenes: scene_0000.pgm, scene_0001.pgm, ...
std::string SceneFileName(int index);

// Writes scenes 0 ... count - 1 (scene i from SceneSeed(seed, i)) as binary PGM
// files and their boxes as truth.csv (the format of samples/truth_csv.h) into
// directory, creating it when absent. Each file is written atomically, the truth
// file last. Fails as CheckSceneSetOptions does (before anything is written), or
// with a message naming the file that failed.
Status WriteScenes(const std::filesystem::path& directory, const SceneSetOptions& options);

}  // namespace trainer
