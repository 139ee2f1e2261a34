// The scene picture, read back with libpng: every pixel of the scene is its
// label's colour, an outline's colour or part of a score, and the legend right of
// it shows each label the scene holds; the palette's colours differ clearly.
#include "detect/scene_picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "detect/label_palette.h"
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
  // Every label appears: 3 rows of entries (60 pixels high) in 86 columns.
  const LegendSize legend = LegendSizeFor(256, scene.height);
  EXPECT_EQ(legend.rows, 3);
  ASSERT_EQ(width, scene.width + kLegendMargin + 86 * kLegendColumn);
  ASSERT_EQ(height, scene.height);
  const std::array<Rgb, 256> palette = ScenePalette(scene);
  // The score "1.25" is drawn on a strip inside the first detection's outline.
  const auto inScore = [](int x, int y) { return x >= 6 && x <= 38 && y >= 8 && y <= 19; };
  int scoreColoured = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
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
        EXPECT_EQ(got, palette[scene.pixels[y * scene.width + x]]) << where;
      }
    }
  }
  // 1, '.', 2 and 5 of the 3 x 5 font at twice the size: 8 + 1 + 11 + 11 cells.
  EXPECT_EQ(scoreColoured, 31 * 4);

  // The legend: the labels present in label order, each swatch in its colour with
  // the number beside it, black around.
  std::vector<int> labels;
  for (const std::uint8_t label :
       std::set<std::uint8_t>(scene.pixels.begin(), scene.pixels.end())) {
    labels.push_back(label);
  }
  ASSERT_EQ(labels.size(), 256u);
  int text = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = scene.width; x < width; ++x) {
      const Rgb got = pixels[y * width + x];
      const int column = (x - scene.width - kLegendMargin) / kLegendColumn;
      const int across = (x - scene.width - kLegendMargin) % kLegendColumn;
      const int row = (y - kLegendMargin) / kLegendRow;
      const int down = (y - kLegendMargin) % kLegendRow;
      const bool inEntry = x >= scene.width + kLegendMargin && y >= kLegendMargin &&
                           row < legend.rows && down < kSwatchHeight &&
                           std::size_t(column * legend.rows + row) < labels.size();
      const auto where = testing::Message() << "(" << x << ", " << y << ")";
      if (inEntry && across < kSwatchWidth) {
        EXPECT_EQ(got, palette[labels.at(column * legend.rows + row)]) << where;
      } else if (got == kLegendText) {
        EXPECT_TRUE(inEntry) << where;
        ++text;
      } else {
        EXPECT_EQ(got, (Rgb{0, 0, 0})) << where;
      }
    }
  }
  EXPECT_GT(text, 256 * 20);  // every number has at least one glyph of 5 x 2 cells
}

TEST_F(ScenePicture, ALegendTallerThanTheSceneExtendsThePicture) {
  GrayImage scene{8, 16, {}};
  for (int i = 0; i < 8 * 16; ++i) scene.pixels.push_back(std::uint8_t(i));
  const fs::path path = dir_ / "tall.png";
  ASSERT_EQ(WriteScenePicture(path, scene, {}, {}).message(), "");
  int width = 0, height = 0;
  ReadRgbPng(path, width, height);
  EXPECT_EQ(width, 8 + kLegendMargin + 128 * kLegendColumn);
  EXPECT_EQ(height, 2 * kLegendMargin + kSwatchHeight);
}

double Distance(Rgb a, Rgb b) {
  return std::sqrt(ColourDistanceSquared(a, b));
}

TEST(ScenePalette, MutedAndDistinctFromTheOutlinesAndEachOther) {
  std::set<std::tuple<int, int, int>> colours;
  double nearest = 1e300;
  for (int rank = 0; rank < 256; ++rank) {
    const Rgb c = DistinctColour(rank);
    EXPECT_LE(std::max({c.r, c.g, c.b}), 191) << rank;
    for (const Rgb drawn : {kDetectionColour, kTruthColour, Rgb{0, 0, 0}, kLegendText}) {
      EXPECT_GT(Distance(c, drawn), 45) << rank;
    }
    for (int before = 0; before < rank; ++before) {
      nearest = std::min(nearest, Distance(c, DistinctColour(before)));
    }
    colours.insert({c.r, c.g, c.b});
  }
  EXPECT_EQ(colours.size(), 256u);
  EXPECT_GT(nearest, 45);  // of a scale from 0 to 765 (black to white)
}

// Labels far apart in value but in one scene, and labels next to each other,
// get clearly different colours; the commonest label the first colour.
TEST(ScenePalette, TheLabelsOfASceneDifferClearly) {
  GrayImage scene{10, 10, std::vector<std::uint8_t>(100, 7)};
  const std::uint8_t others[] = {20, 240, 21, 8, 6, 0, 255};
  for (std::size_t i = 0; i < std::size(others); ++i) scene.pixels[i] = others[i];
  const std::array<Rgb, 256> palette = ScenePalette(scene);
  EXPECT_EQ(palette[7], DistinctColour(0));
  EXPECT_EQ(palette[0], DistinctColour(1));  // a tie: the smaller label first
  for (const std::uint8_t a : others) {
    EXPECT_GT(Distance(palette[a], palette[7]), 150) << int(a);
    for (const std::uint8_t b : others) {
      if (a != b) {
        EXPECT_GT(Distance(palette[a], palette[b]), 150) << int(a) << " " << int(b);
      }
    }
  }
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
