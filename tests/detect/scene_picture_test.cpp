// The scene picture, read back with libpng: every pixel is its label's colour, an
// outline's colour or part of a score.
#include "detect/scene_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

class ScenePicture : public ::testing::Test {
 protected:
  const TemporaryDirectory temp_{"scene_picture"};
  const fs::path dir_ = temp_.path();
};

// The file as 8-bit RGB; fails the test unless the file itself is 8-bit RGB.
std::vector<Rgb> ReadRgbPng(const fs::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<Rgb> pixels(image.width * image.height);
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
  return pixels;
}

bool OnOutline(int x, int y, int x0, int y0, int width, int height) {
  const int x1 = x0 + width - 1, y1 = y0 + height - 1;
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  return x < x0 + kOutlineWidth || x > x1 - kOutlineWidth || y < y0 + kOutlineWidth ||
         y > y1 - kOutlineWidth;
}

TEST_F(ScenePicture, DrawsLabelsOutlinesAndScores) {
  GrayImage scene{90, 60, {}};
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) scene.pixels.push_back((x * 7 + y * 3) % 256);
  }
  // The second truth box reaches beyond the scene; the detection's second
  // instance lies exactly on it and so covers it.
  const std::vector<Box> truth = {{50, 10, 20, 30}, {76, 40, 20, 30}};
  const std::vector<Detection> detections = {{{4, 6, 40, 20}, 1.25}, {{76, 40, 20, 30}, -3}};
  const fs::path path = dir_ / "scene.png";
  ASSERT_EQ(WriteScenePicture(path, scene, detections, truth).message(), "");

  int width = 0, height = 0;
  const std::vector<Rgb> pixels = ReadRgbPng(path, width, height);
  ASSERT_EQ(width, scene.width);
  ASSERT_EQ(height, scene.height);
  // The score "1.25" is drawn on a strip inside the first detection's outline.
  const auto inScore = [](int x, int y) { return x >= 6 && x <= 38 && y >= 8 && y <= 19; };
  int scoreColoured = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb got = pixels[y * width + x];
      const auto where = testing::Message() << "(" << x << ", " << y << ")";
      if (OnOutline(x, y, 4, 6, 40, 20) || OnOutline(x, y, 76, 40, 20, 30)) {
        EXPECT_EQ(got, kDetectionColour) << where;
      } else if (OnOutline(x, y, 50, 10, 20, 30)) {
        EXPECT_EQ(got, kTruthColour) << where;
      } else if (inScore(x, y)) {
        EXPECT_TRUE(got == kDetectionColour || got == (Rgb{0, 0, 0})) << where;
        scoreColoured += got == kDetectionColour;
      } else if (y >= 40 + kOutlineWidth && x >= 76 + kOutlineWidth) {
        continue;  // the second score, partly outside the scene
      } else {
        EXPECT_EQ(got, LabelColour(scene.pixels[y * width + x])) << where;
      }
    }
  }
  // 1, '.', 2 and 5 of the 3 x 5 font at twice the size: 8 + 1 + 11 + 11 cells.
  EXPECT_EQ(scoreColoured, 31 * 4);
}

TEST(LabelColour, MutedAndDistinctFromTheOutlines) {
  std::set<std::tuple<int, int, int>> colours;
  for (int label = 0; label < 256; ++label) {
    const Rgb c = LabelColour(static_cast<std::uint8_t>(label));
    EXPECT_LE(std::max({c.r, c.g, c.b}), 191) << label;
    colours.insert({c.r, c.g, c.b});
  }
  EXPECT_EQ(colours.size(), 256u);
}

TEST_F(ScenePicture, FailureNamesTheFileThatFailedAndLeavesNothing) {
  const GrayImage scene{64, 128, std::vector<std::uint8_t>(64 * 128, 7)};
  const fs::path missing = dir_ / "no such directory" / "scene.png";
  // The temporary file beside it is what cannot be created, and is named.
  const std::string error = WriteScenePicture(missing, scene, {}, {}).message();
  EXPECT_EQ(
      MaskTemporaryNames(error).rfind("cannot write " + missing.string() + ".XXXXXXXX.tmp: ", 0),
      0u)
      << error;

  // A directory in the way: the rename fails after the temporary file is written.
  const fs::path occupied = dir_ / "occupied.png";
  fs::create_directory(occupied);
  EXPECT_EQ(WriteScenePicture(occupied, scene, {}, {}).message(),
            "cannot write " + occupied.string() + ": Is a directory");
  EXPECT_TRUE(fs::is_empty(occupied));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace

}  // namespace trainer
