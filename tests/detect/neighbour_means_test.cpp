// Neighbour means against a literal reading: every window of the scene scored
// at step 1, and each window of the step grid averaged over the windows at 4
// pixels from it that the image holds, in the documented order.
#include "detect/neighbour_means.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// With a trace, a survivor's mean is the mean without one: its rejected
// neighbours are scored through every round. The trace rejects at round 2
// about half the windows (those whose partial score there is below the
// median), so that partial and full scores differ.
TEST(NeighbourMeans, OfSurvivorsAreThoseWithoutATrace) {
  std::mt19937_64 random(22);
  const Model model = RandomDetectModel(random, 30);
  Model firstTwo = model;
  firstTwo.features.resize(2);
  firstTwo.tables.resize(2);
  const GrayImage scene = RectangleScene(random, 150, 230, 30, 40, 3);
  WindowScoringScratch scratch;
  const std::vector<double> scales{1.0, 0.8};
  std::vector<double> partial =
      ScoreScene(PlanModel(firstTwo), scene, {scales.data(), 1}, 1, 2, scratch).front().scores;
  std::nth_element(partial.begin(), partial.begin() + partial.size() / 2, partial.end());
  std::vector<double> trace(model.features.size(), -1e300);
  trace[1] = partial[partial.size() / 2];
  const ModelPlan plan = PlanModel(model);
  for (const int step : {8, 4, 3}) {
    SCOPED_TRACE("step " + std::to_string(step));
    DetectorOptions options;
    options.scales = scales;
    options.step = step;
    options.threshold = -1e300;
    options.maxOverlap = 1.0;
    options.threads = 3;
    options.neighbourMeans = true;
    const SceneResult exact = DetectInScene(plan, scene, options, scratch);
    options.rejection = trace;
    const SceneResult rejecting = DetectInScene(plan, scene, options, scratch);
    ASSERT_EQ(rejecting.scales.size(), exact.scales.size());
    std::vector<Detection> expected;
    int survivors = 0;
    int rejected = 0;
    for (std::size_t s = 0; s < exact.scales.size(); ++s) {
      const ScaleScores& entry = rejecting.scales[s];
      ASSERT_EQ(entry.means.size(), exact.scales[s].means.size());
      for (std::size_t at = 0; at < entry.means.size(); ++at) {
        if (entry.rejectedAt[at] != 0) {
          EXPECT_TRUE(std::isnan(entry.means[at]));
          ++rejected;
          continue;
        }
        ++survivors;
        ASSERT_EQ(entry.scores[at], exact.scales[s].scores[at]) << at;
        ASSERT_EQ(entry.means[at], exact.scales[s].means[at]) << at;
        const int c = static_cast<int>(at % entry.grid.columns);
        const int r = static_cast<int>(at / entry.grid.columns);
        expected.push_back({WindowBox(c, r, step, entry.scale), entry.means[at], entry.scale});
      }
    }
    EXPECT_GT(survivors, 20);
    EXPECT_GT(rejected, 20);
    expected = SuppressNonMaxima(expected, 1.0);
    ASSERT_EQ(rejecting.detections.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(rejecting.detections[i].score, expected[i].score);
      EXPECT_EQ(rejecting.detections[i].box.x, expected[i].box.x);
      EXPECT_EQ(rejecting.detections[i].box.y, expected[i].box.y);
    }
  }
}

}  // namespace

}  // namespace trainer
