// The detector over several scales at once: every detection that suppression
// keeps is a window of the scale it carries, with that window's score.
#include "detect/detector.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "detect_fixtures.h"

namespace trainer {

namespace {

TEST(DetectInScene, EachDetectionIsAWindowOfTheScaleItCarries) {
  std::mt19937_64 random(8);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 40));
  const GrayImage scene = RectangleScene(random, 240, 300, 40, 60, 2);
  DetectorOptions options;
  options.scales = {1.0, 0.75, 1.25};
  options.threshold = -1e300;  // every window
  options.maxOverlap = 0.5;
  options.threads = 2;
  WindowScoringScratch scratch;
  const SceneResult result = DetectInScene(plan, scene, options, scratch);
  ASSERT_EQ(result.scales.size(), options.scales.size());

  std::set<double> scales;
  for (const Detection& found : result.detections) {
    bool isWindow = false;
    for (const ScaleScores& entry : result.scales) {
      if (entry.scale != found.scale) continue;
      for (int r = 0; r < entry.grid.rows; ++r) {
        for (int c = 0; c < entry.grid.columns; ++c) {
          const Box window = WindowBox(c, r, options.step, entry.scale);
          isWindow =
              isWindow || (window.x == found.box.x && window.y == found.box.y &&
                           window.width == found.box.width && window.height == found.box.height &&
                           entry.scores[std::size_t(r) * entry.grid.columns + c] == found.score);
        }
      }
    }
    EXPECT_TRUE(isWindow) << "scale " << found.scale << " box " << found.box.x << "," << found.box.y
                          << " " << found.box.width << " x " << found.box.height;
    scales.insert(found.scale);
  }
  // Suppression across scales kept windows of each one.
  EXPECT_EQ(scales.size(), options.scales.size());
}

}  // namespace

}  // namespace trainer
