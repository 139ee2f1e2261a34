// Neighbour means against a literal reading: every window of the scene scored
// at step 1, and each window of the step grid averaged over the windows at 4
// pixels from it that the image holds, in the documented order.
#include "detect/neighbour_means.h"

#include <gtest/gtest.h>

#include <random>

#include "detect/detector.h"
#include "detect/suppression.h"
#include "detect_fixtures.h"

namespace trainer {

namespace {

// Score of the window at pixel (x, y) of a step-1 map, or nothing outside it.
struct PixelMap {
  const ScaleScores& entry;
  bool Has(int x, int y) const {
    return x >= 0 && y >= 0 && x < entry.grid.columns && y < entry.grid.rows;
  }
  double At(int x, int y) const { return entry.scores[std::size_t(y) * entry.grid.columns + x]; }
};

double LiteralMean(const PixelMap& map, int x, int y) {
  double sum = 0.0;
  int present = 0;
  for (const int dy : {-4, 0, 4}) {
    for (const int dx : {-4, 0, 4}) {
      if (!map.Has(x + dx, y + dy)) continue;
      sum += map.At(x + dx, y + dy);
      ++present;
    }
  }
  return sum / present;
}

TEST(NeighbourMeans, AreTheMeansOfTheWindowsFourPixelsAroundEach) {
  std::mt19937_64 random(21);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 30));
  // 75 x 141 leaves window origins 0 .. 11 across and 0 .. 13 down, so that
  // every step below meets the borders at different offsets.
  const GrayImage scene = RectangleScene(random, 75, 141, 12, 20, 3);
  WindowScoringScratch scratch;
  for (const double scale : {1.0, 1.3}) {
    const std::vector<double> scales{scale};
    const ScaleScores every = ScoreScene(plan, scene, scales, 1, 2, scratch).front();
    const PixelMap map{every};
    for (const int step : {1, 2, 3, 4, 5, 6, 8, 12}) {
      SCOPED_TRACE("scale " + std::to_string(scale) + " step " + std::to_string(step));
      DetectorOptions options;
      options.scales = scales;
      options.step = step;
      options.threshold = -1e300;  // every window
      options.maxOverlap = 1.0;
      options.threads = 2;
      options.neighbourMeans = true;
      const SceneResult result = DetectInScene(plan, scene, options, scratch);
      ASSERT_EQ(result.scales.size(), 1u);
      const ScaleScores& entry = result.scales.front();
      ASSERT_EQ(entry.grid.columns, (every.grid.columns - 1) / step + 1);
      ASSERT_EQ(entry.grid.rows, (every.grid.rows - 1) / step + 1);
      std::vector<Detection> literal;
      for (int r = 0; r < entry.grid.rows; ++r) {
        for (int c = 0; c < entry.grid.columns; ++c) {
          const std::size_t at = std::size_t(r) * entry.grid.columns + c;
          ASSERT_EQ(entry.scores[at], map.At(c * step, r * step)) << c << "," << r;
          const double mean = LiteralMean(map, c * step, r * step);
          ASSERT_EQ(entry.means[at], mean) << c << "," << r;
          literal.push_back({WindowBox(c, r, step, scale), mean, scale});
        }
      }
      // Detection ranks the windows by their means.
      const std::vector<Detection> expected = SuppressNonMaxima(literal, 1.0);
      ASSERT_EQ(result.detections.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.detections[i].score, expected[i].score);
        EXPECT_EQ(result.detections[i].box.x, expected[i].box.x);
        EXPECT_EQ(result.detections[i].box.y, expected[i].box.y);
      }
    }
  }
}

}  // namespace

}  // namespace trainer
