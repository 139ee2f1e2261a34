// Detection in many scenes: small scenes taken whole by a thread each and large
// ones shared among the threads give each scene's own detections.
#include "detect/many_scenes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "detect_fixtures.h"

namespace trainer {

namespace {

TEST(IsSmallScene, CountsThePixelsOfEveryScale) {
  const std::vector<std::uint8_t> pixels;
  const GrayView square{1024, 1024, pixels.data()};
  const GrayView wider{1025, 1024, pixels.data()};
  const std::vector<double> one{1.0};
  const std::vector<double> two{1.0, 0.5};
  EXPECT_TRUE(IsSmallScene(square, one));
  EXPECT_FALSE(IsSmallScene(wider, one));
  EXPECT_FALSE(IsSmallScene(square, two));
  // floor(1025 * 0.999) = 1023 columns.
  EXPECT_TRUE(IsSmallScene(wider, std::vector<double>{0.999}));
}

TEST(DetectInScenes, GivesEachSceneItsOwnDetectionsWhateverTheThreads) {
  std::mt19937_64 random(9);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 30));
  std::vector<GrayImage> images;
  for (int i = 0; i < 4; ++i) images.push_back(RectangleScene(random, 200 + 8 * i, 260, 30, 60, 2));
  images.push_back(RectangleScene(random, 1100, 1000, 300, 60, 2));  // a large one
  const std::vector<GrayView> scenes(images.begin(), images.end());
  DetectorOptions options;
  options.scales = {1.0, 0.8};
  options.threshold = -1e300;
  options.maxOverlap = 1.0;
  for (const int threads : {1, 3, 4, 6}) {
    options.threads = threads;
    std::vector<SceneResult> results(scenes.size());
    DetectInScenes(plan, scenes, options, results);
    for (std::size_t i = 0; i < scenes.size(); ++i) {
      DetectorOptions alone = options;
      alone.threads = 1;
      WindowScoringScratch scratch;
      const SceneResult expected = DetectInScene(plan, scenes[i], alone, scratch);
      ASSERT_EQ(results[i].detections.size(), expected.detections.size()) << threads << " " << i;
      for (std::size_t d = 0; d < expected.detections.size(); ++d) {
        EXPECT_EQ(results[i].detections[d].score, expected.detections[d].score);
        EXPECT_EQ(results[i].detections[d].box.x, expected.detections[d].box.x);
        EXPECT_EQ(results[i].detections[d].box.y, expected.detections[d].box.y);
        EXPECT_EQ(results[i].detections[d].scale, expected.detections[d].scale);
      }
    }
  }
}

}  // namespace

}  // namespace trainer
