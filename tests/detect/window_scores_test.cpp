// Window scores against the scorer's own path, bit for bit: every window cut
// out of the resampled scene, extracted in full and scored by WindowScorer, at
// steps on and off the 8-pixel cell grid and at scales below and above 1.
#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "detect/resample.h"
#include "detect/scene_scores.h"
#include "detect_fixtures.h"
#include "features/feature_extractor.h"
#include "reference/feature_reference.h"
#include "reference/literal_scoring.h"
#include "samples/window_grid.h"
#include "scoring/window_scorer.h"

namespace trainer {

// Kernels print as their names. Found by argument lookup, which looks in the
// kernel's namespace, so outside the unnamed namespace and file-local by static.
static void PrintTo(const WindowScoringKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

namespace {

TEST(ResampleNearest, TakesTheScenePixelUnderEachCentre) {
  const GrayImage scene{4, 2, {0, 1, 2, 3, 4, 5, 6, 7}};
  struct Case {
    double factor;
    GrayImage expected;
  };
  const Case cases[] = {
      {1.0, scene},
      {0.5, {2, 1, {5, 7}}},
      {0.75, {3, 1, {0, 2, 3}}},
      {1.5, {6, 3, {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 4, 5, 5, 6, 7, 7}}},
      {0.2, {0, 0, {}}},
  };
  for (const Case& c : cases) {
    const GrayImage image = ResampleNearest(scene, c.factor);
    EXPECT_EQ(image.width, c.expected.width) << c.factor;
    EXPECT_EQ(image.height, c.expected.height) << c.factor;
    EXPECT_EQ(image.pixels, c.expected.pixels) << c.factor;
  }
}

// The score of every window as score_model computes it: full extraction, then WindowScorer.
std::vector<double> ScorerScores(const WindowScorer& scorer, const GrayImage& image, int step) {
  std::vector<WindowOrigin> origins;
  EXPECT_EQ(WindowOrigins(image, step, origins).message(), "");
  std::vector<double> scores(origins.size());
#pragma omp parallel
  {
    FeatureExtractor extractor;
    std::vector<double> features(kFeatureCount);
    LabelImage window;
#pragma omp for schedule(dynamic, 16)
    for (std::size_t w = 0; w < origins.size(); ++w) {
      for (int y = 0; y < kImageHeight; ++y) {
        for (int x = 0; x < kImageWidth; ++x) {
          window[y * kImageWidth + x] =
              image.pixels[std::size_t(origins[w].y + y) * image.width + origins[w].x + x];
        }
      }
      extractor.Extract(window, 0, features);
      scores[w] = scorer.Score(features);
    }
  }
  return scores;
}

struct SceneCase {
  const char* name;
  GrayImage scene;
};

std::vector<SceneCase> Scenes() {
  std::mt19937_64 random(12);
  std::vector<SceneCase> scenes;
  scenes.push_back({"rectangles", RectangleScene(random, 203, 301, 60, 90, 2)});
  // Every block holds many bins, so every term of every pair is taken.
  scenes.push_back({"noise", RectangleScene(random, 97, 170, 0, 8, 40)});
  // Two labels split at an odd column: shares of 1/2 and uneven ones, features of 1.0 and 0.0.
  GrayImage split{113, 140, std::vector<std::uint8_t>(113 * 140, 5)};
  for (int y = 0; y < split.height; ++y) {
    for (int x = 37; x < split.width; ++x) split.pixels[std::size_t(y) * split.width + x] = 250;
  }
  scenes.push_back({"split", split});
  // Values exactly on the edges between bins.
  scenes.push_back({"squares", SquaresScene(random, 150, 190)});
  return scenes;
}

class ScoreSceneKernels : public testing::TestWithParam<WindowScoringKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().runsHere) {
      GTEST_SKIP() << GetParam().name << " cannot run in this build on this CPU";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, ScoreSceneKernels,
                         testing::ValuesIn(WindowScoringKernels().begin(),
                                           WindowScoringKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ScoreSceneKernels, EqualsFullExtractionAndTheScorerBitForBit) {
  const WindowScoringKernel& kernel = GetParam();
  std::mt19937_64 random(5);
  const Model model = RandomDetectModel(random, 500);
  const ModelPlan plan = PlanModel(model);
  const WindowScorer scorer(model);
  const std::vector<double> scales{1.0, 0.75, 1.5};
  WindowScoringScratch scratch;
  for (const SceneCase& scene : Scenes()) {
    for (const int step : {8, 4, 12, 5, 16}) {
      const std::vector<ScaleScores> result =
          ScoreScene(plan, scene.scene, scales, step, 4, scratch, kernel);
      for (const ScaleScores& entry : result) {
        const GrayImage image = ResampleNearest(scene.scene, entry.scale);
        const std::vector<double> expected = ScorerScores(scorer, image, step);
        ASSERT_EQ(entry.scores.size(), expected.size());
        for (std::size_t w = 0; w < expected.size(); ++w) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(entry.scores[w]),
                    std::bit_cast<std::uint64_t>(expected[w]))
              << scene.name << " step " << step << " scale " << entry.scale << " window " << w;
        }
      }
    }
  }
}

// Families of pairs of one shape share their values among windows: a kernel
// that forms each value once must still give every window the reference's bits,
// at steps whose phases' windows lie one cell apart and at one that does not.
TEST_P(ScoreSceneKernels, EqualsTheReferenceWithFamiliesOfShiftedPairs) {
  std::mt19937_64 random(31);
  const ModelPlan plan = PlanModel(ShiftedFamiliesModel(random, 150));
  const std::vector<double> scales{1.0, 0.75};
  const WindowScoringKernel& reference = WindowScoringKernels().front();
  WindowScoringScratch scratch;
  for (const SceneCase& scene : Scenes()) {
    for (const int step : {8, 4, 2, 16}) {
      const std::vector<ScaleScores> expected =
          ScoreScene(plan, scene.scene, scales, step, 3, scratch, reference);
      const std::vector<ScaleScores> result =
          ScoreScene(plan, scene.scene, scales, step, 3, scratch, GetParam());
      ASSERT_EQ(result.size(), expected.size());
      for (std::size_t s = 0; s < result.size(); ++s) {
        ASSERT_EQ(result[s].scores.size(), expected[s].scores.size());
        for (std::size_t w = 0; w < result[s].scores.size(); ++w) {
          ASSERT_EQ(std::bit_cast<std::uint64_t>(result[s].scores[w]),
                    std::bit_cast<std::uint64_t>(expected[s].scores[w]))
              << scene.name << " step " << step << " scale " << result[s].scale << " window " << w;
        }
      }
    }
  }
}

// A spread of windows against the literal definitions themselves: the per-pixel
// integral histogram, the plain pair loop and the logarithm in every round.
TEST(ScoreScene, EqualsTheLiteralDefinitionsOnASpreadOfWindows) {
  std::mt19937_64 random(8);
  const Model model = RandomDetectModel(random, 200);
  const ModelPlan plan = PlanModel(model);
  const GrayImage scene = RectangleScene(random, 170, 250, 40, 60, 2);
  WindowScoringScratch scratch;
  const std::vector<double> scales{0.75};
  constexpr int kStep = 5;
  const std::vector<ScaleScores> result = ScoreScene(plan, scene, scales, kStep, 2, scratch);
  ASSERT_EQ(result.size(), 1u);
  const GrayImage image = ResampleNearest(scene, 0.75);
  std::vector<WindowOrigin> origins;
  ASSERT_EQ(WindowOrigins(image, kStep, origins).message(), "");
  std::vector<double> features(kFeatureCount);
  for (std::size_t w = 0; w < origins.size(); w += origins.size() / 9) {
    LabelImage window;
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = 0; x < kImageWidth; ++x) {
        window[y * kImageWidth + x] =
            image.pixels[std::size_t(origins[w].y + y) * image.width + origins[w].x + x];
      }
    }
    LiteralPairFeatures(LiteralBlockHistograms(window), features);
    const double literal = LiteralStagedScores(features, model.features, model.tables).back();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(result[0].scores[w]),
              std::bit_cast<std::uint64_t>(literal))
        << "window " << w;
  }
}

TEST(ScoreScene, LeavesOutScalesWithoutAWindow) {
  std::mt19937_64 random(6);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 20));
  const GrayImage scene = RectangleScene(random, 64, 128, 5, 30, 0);
  WindowScoringScratch scratch;
  const std::vector<double> scales{0.5, 1.0, 0.99};
  const std::vector<ScaleScores> result = ScoreScene(plan, scene, scales, 8, 2, scratch);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].scale, 1.0);
  EXPECT_EQ(result[0].scores.size(), 1u);
}

}  // namespace

}  // namespace trainer
