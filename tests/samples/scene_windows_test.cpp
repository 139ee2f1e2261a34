// Windows cut from annotated scenes: the growth to the window's shape, the cut
// against the detector's resampling of the whole scene, the scene's edges and
// mirroring read off scenes whose labels are their coordinates, and the random
// negatives' overlap bound and seed.
#include "samples/scene_windows.h"

#include <gtest/gtest.h>

#include <random>

#include "common/constants.h"
#include "detect/resample.h"

namespace trainer {

namespace {

GrayImage Scene(int width, int height, std::uint8_t (*label)(int x, int y)) {
  GrayImage scene{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) scene.pixels[std::size_t(y) * width + x] = label(x, y);
  }
  return scene;
}

std::uint8_t Column(int x, int) {
  return static_cast<std::uint8_t>(x);
}
std::uint8_t Row(int, int y) {
  return static_cast<std::uint8_t>(y);
}

int At(const GrayImage& image, int x, int y) {
  return image.pixels[std::size_t(y) * image.width + x];
}

TEST(WindowShapedBox, GrowsToOneByTwoAboutTheCentre) {
  struct Case {
    Box box;
    Box grown;
  };
  const Case cases[] = {
      {{10, 20, 30, 100}, {0, 20, 50, 100}},    // too narrow: wider
      {{0, 0, 100, 50}, {0, -75, 100, 200}},    // too wide: taller
      {{5, 7, 64, 128}, {5, 7, 64, 128}},       // the window's shape already
      {{1.5, 2.5, 3, 7}, {1.25, 2.5, 3.5, 7}},  // wider, not whole pixels
  };
  for (const Case& c : cases) {
    const Box grown = WindowShapedBox(c.box);
    EXPECT_DOUBLE_EQ(grown.x, c.grown.x);
    EXPECT_DOUBLE_EQ(grown.y, c.grown.y);
    EXPECT_DOUBLE_EQ(grown.width, c.grown.width);
    EXPECT_DOUBLE_EQ(grown.height, c.grown.height);
    EXPECT_DOUBLE_EQ(grown.width * 2, grown.height);
    EXPECT_DOUBLE_EQ(grown.x + grown.width / 2, c.box.x + c.box.width / 2);
    EXPECT_DOUBLE_EQ(grown.y + grown.height / 2, c.box.y + c.box.height / 2);
  }
}

// A box at a detector window's place is the window the detector scores: the
// scene resampled whole by the window's scale, cut at the window's origin (at
// scales whose window corners are exact in scene pixels; elsewhere the two
// roundings of the same rule may part at a pixel's edge).
TEST(CutWindow, IsTheDetectorsWindowAtItsPlace) {
  std::mt19937_64 random(5);
  GrayImage scene{301, 277, std::vector<std::uint8_t>(301 * 277)};
  for (auto& pixel : scene.pixels) pixel = static_cast<std::uint8_t>(random());
  for (const double scale : {1.0, 0.5, 2.0, 0.8, 1.25, 0.25}) {
    const GrayImage resampled = ResampleNearest(scene, scale);
    for (int y0 = 0; y0 + kImageHeight <= resampled.height; y0 += 13) {
      for (int x0 = 0; x0 + kImageWidth <= resampled.width; x0 += 11) {
        const Box box{x0 / scale, y0 / scale, kImageWidth / scale, kImageHeight / scale};
        const GrayImage window = CutWindow(scene, box);
        ASSERT_EQ(window.width, kImageWidth);
        ASSERT_EQ(window.height, kImageHeight);
        for (int y = 0; y < kImageHeight; ++y) {
          for (int x = 0; x < kImageWidth; ++x) {
            ASSERT_EQ(At(window, x, y), At(resampled, x0 + x, y0 + y))
                << "scale " << scale << " window (" << x0 << ", " << y0 << ") pixel (" << x << ", "
                << y << ")";
          }
        }
      }
    }
  }
}

// The source column and row of every pixel, read off the labels, against the
// rule written out: the scene pixel under the pixel's centre, clamped to the
// scene, the column reversed when mirrored.
TEST(CutWindow, SamplesUnderPixelCentresAndRepeatsTheEdges) {
  const GrayImage columns = Scene(200, 250, Column);
  const GrayImage rows = Scene(200, 250, Row);
  const Box boxes[] = {
      {10, 20, 64, 128},      // one scene pixel a window pixel
      {-10.5, -30, 64, 128},  // past the left and top edges
      {150, 150, 96, 192},    // enlarged, past the right and bottom edges
      {3.25, 7.75, 40, 80},   // shrunk, between pixels
      {-50, -50, 300, 600},   // larger than the scene
  };
  for (const Box& box : boxes) {
    for (const bool mirrored : {false, true}) {
      const GrayImage fromColumns = CutWindow(columns, box, mirrored);
      const GrayImage fromRows = CutWindow(rows, box, mirrored);
      for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
          const int source = mirrored ? kImageWidth - 1 - x : x;
          const double column = std::floor(box.x + (source + 0.5) * (box.width / 64));
          const double row = std::floor(box.y + (y + 0.5) * (box.height / 128));
          ASSERT_EQ(At(fromColumns, x, y), std::clamp(static_cast<int>(column), 0, 199))
              << "box x " << box.x << " pixel (" << x << ", " << y << ") mirrored " << mirrored;
          ASSERT_EQ(At(fromRows, x, y), std::clamp(static_cast<int>(row), 0, 249))
              << "box y " << box.y << " pixel (" << x << ", " << y << ") mirrored " << mirrored;
        }
      }
    }
  }
}

TEST(CutWindow, MirroredIsTheWindowReversedLeftToRight) {
  std::mt19937_64 random(9);
  GrayImage scene{150, 170, std::vector<std::uint8_t>(150 * 170)};
  for (auto& pixel : scene.pixels) pixel = static_cast<std::uint8_t>(random());
  const Box box{17.3, 9.1, 71, 142};
  const GrayImage plain = CutWindow(scene, box);
  const GrayImage mirrored = CutWindow(scene, box, true);
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      ASSERT_EQ(At(mirrored, x, y), At(plain, kImageWidth - 1 - x, y));
    }
  }
}

TEST(JitteredWindows, StayNearTheWindowInItsShape) {
  const Box window{100, 50, 60, 120};
  const std::vector<Box> boxes = JitteredWindows(window, 200, 3, 0);
  ASSERT_EQ(boxes.size(), 200u);
  double spread = 0;
  for (const Box& box : boxes) {
    EXPECT_DOUBLE_EQ(box.width * 2, box.height);
    EXPECT_GE(box.width, 0.9 * 60);
    EXPECT_LE(box.width, 1.1 * 60);
    const double dx = box.x + box.width / 2 - 130;
    const double dy = box.y + box.height / 2 - 110;
    EXPECT_LE(std::abs(dx), 6 + 1e-9);
    EXPECT_LE(std::abs(dy), 6 + 1e-9);
    spread = std::max(spread, std::abs(dx));
  }
  EXPECT_GT(spread, 5);  // the moves reach their bound
  const auto same = [](const std::vector<Box>& a, const std::vector<Box>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Box& p, const Box& q) {
      return p.x == q.x && p.y == q.y && p.width == q.width;
    });
  };
  EXPECT_TRUE(same(JitteredWindows(window, 20, 3, 7), JitteredWindows(window, 20, 3, 7)));
  EXPECT_FALSE(same(JitteredWindows(window, 20, 3, 7), JitteredWindows(window, 20, 3, 8)));
  EXPECT_TRUE(JitteredWindows(window, 0, 3, 7).empty());
}

TEST(SceneEdges, LeavingAndMeeting) {
  EXPECT_FALSE(LeavesScene({0, 0, 64, 128}, 64, 128));
  EXPECT_TRUE(LeavesScene({-0.5, 0, 64, 128}, 100, 200));
  EXPECT_TRUE(LeavesScene({40, 0, 64, 128}, 100, 200));
  EXPECT_TRUE(MeetsScene({-60, -120, 64, 128}, 100, 200));
  EXPECT_FALSE(MeetsScene({100, 0, 64, 128}, 100, 200));
  EXPECT_FALSE(MeetsScene({-64, 0, 64, 128}, 100, 200));
}

std::vector<AnnotatedScene> Scenes() {
  return {{640, 480, {{100, 100, 64, 128}, {300, 200, 80, 160}}},
          {300, 200, {{0, 0, 100, 200}}},
          {128, 256, {}}};
}

TEST(DrawNegativeWindows, StayBelowTheOverlapInsideTheirScene) {
  const std::vector<AnnotatedScene> scenes = Scenes();
  for (const double bound : {0.01, 0.3, 0.6}) {
    std::vector<DrawnWindow> windows;
    const NegativeDraw options{.count = 500, .maxOverlap = bound, .minSize = 0.5, .maxSize = 2};
    ASSERT_TRUE(DrawNegativeWindows(scenes, options, windows).ok());
    ASSERT_EQ(windows.size(), 500u);
    std::vector<int> perScene(scenes.size());
    for (const DrawnWindow& window : windows) {
      const AnnotatedScene& scene = scenes.at(window.scene);
      ++perScene[window.scene];
      EXPECT_FALSE(LeavesScene(window.box, scene.width, scene.height));
      EXPECT_DOUBLE_EQ(window.box.width * 2, window.box.height);
      EXPECT_GE(window.box.width, 32);
      EXPECT_LE(window.box.width, 128);
      EXPECT_EQ(window.box.x, std::floor(window.box.x));
      for (const Box& truth : scene.truth)
        EXPECT_LT(IntersectionOverUnion(window.box, truth), bound);
    }
    for (const int count : perScene) EXPECT_GT(count, 0);
  }
}

TEST(DrawNegativeWindows, TheSeedDecides) {
  const std::vector<AnnotatedScene> scenes = Scenes();
  const auto draw = [&](std::uint64_t seed) {
    std::vector<DrawnWindow> windows;
    EXPECT_TRUE(DrawNegativeWindows(scenes, {.count = 50, .seed = seed}, windows).ok());
    std::vector<double> values;
    for (const DrawnWindow& w : windows) {
      values.insert(values.end(), {double(w.scene), w.box.x, w.box.y, w.box.width});
    }
    return values;
  };
  EXPECT_EQ(draw(7), draw(7));
  EXPECT_NE(draw(7), draw(8));
}

TEST(DrawNegativeWindows, NearOnesLieCloseToTheirBoxAndLeaveTheRandomOnesAlone) {
  const std::vector<AnnotatedScene> scenes = Scenes();
  for (const double bound : {0.1, 0.3}) {
    std::vector<DrawnWindow> alone;
    ASSERT_TRUE(
        DrawNegativeWindows(scenes, {.count = 40, .maxOverlap = bound, .seed = 5}, alone).ok());
    std::vector<DrawnWindow> windows;
    const NegativeDraw options{.count = 40, .nearEachBox = 6, .maxOverlap = bound, .seed = 5};
    ASSERT_TRUE(DrawNegativeWindows(scenes, options, windows).ok());
    ASSERT_EQ(windows.size(), 40u + 3 * 6);
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(windows[i].scene, alone[i].scene);
      EXPECT_EQ(windows[i].box.x, alone[i].box.x);
      EXPECT_EQ(windows[i].box.width, alone[i].box.width);
    }
    // In scene order, 6 for each true box.
    const std::vector<std::pair<int, Box>> boxes = {
        {0, scenes[0].truth[0]}, {0, scenes[0].truth[1]}, {1, scenes[1].truth[0]}};
    for (std::size_t i = alone.size(); i < windows.size(); ++i) {
      const auto& [scene, truth] = boxes[(i - alone.size()) / 6];
      const Box& box = windows[i].box;
      const Box shaped = WindowShapedBox(truth);
      ASSERT_EQ(windows[i].scene, scene);
      EXPECT_FALSE(LeavesScene(box, scenes[scene].width, scenes[scene].height));
      EXPECT_EQ(box.x, std::floor(box.x));
      EXPECT_EQ(box.y, std::floor(box.y));
      EXPECT_DOUBLE_EQ(box.width * 2, box.height);
      EXPECT_GE(box.width, shaped.width * 0.7);
      EXPECT_LE(box.width, shaped.width * 1.5);
      EXPECT_LE(std::abs(box.x + box.width / 2 - (shaped.x + shaped.width / 2)), shaped.width + 1);
      EXPECT_LE(std::abs(box.y + box.height / 2 - (shaped.y + shaped.height / 2)),
                shaped.height / 2 + 1);
      for (const Box& other : scenes[scene].truth)
        EXPECT_LT(IntersectionOverUnion(box, other), bound);
    }
  }
}

TEST(DrawNegativeWindows, FailsWhenTheScenesHoldNoPlaceForThem) {
  // The one scene is a true box: every window of 0.7 of its size or more that
  // fits overlaps it by at least 0.49.
  const std::vector<AnnotatedScene> full = {{64, 128, {{0, 0, 64, 128}}}};
  std::vector<DrawnWindow> windows;
  const Status status = DrawNegativeWindows(full, {.count = 3, .maxOverlap = 0.45}, windows);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("only 0 of the 3 negatives"), std::string::npos)
      << status.message();
  EXPECT_TRUE(windows.empty());
  // A box that fills its scene leaves no near place either.
  const Status near = DrawNegativeWindows(full, {.nearEachBox = 2, .maxOverlap = 0.45}, windows);
  EXPECT_FALSE(near.ok());
  EXPECT_NE(near.message().find("only 0 of the 2 negatives"), std::string::npos) << near.message();
  EXPECT_TRUE(windows.empty());
}

}  // namespace

}  // namespace trainer
