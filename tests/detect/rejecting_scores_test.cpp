// Early rejection against a literal round-by-round evaluation: every window cut
// out of the resampled scene and extracted in full, its staged scores from the
// scorer, and the first round whose partial score is below the trace's. Each
// kernel must give the same round and the same score, bit for bit, for every
// window, under traces that sit exactly on windows' partial scores, that reject
// everything and that reject nothing.
#include "detect/rejecting_scores.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "detect/rejection_trace.h"
#include "detect/resample.h"
#include "detect_fixtures.h"
#include "features/block_layout.h"
#include "features/cell_grid.h"
#include "features/feature_extractor.h"
#include "samples/window_grid.h"
#include "scoring/window_scorer.h"

namespace trainer {

static void PrintTo(const RejectingKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}
static void PrintTo(const CellCountKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

namespace {

// Row w: window w's scores after rounds 1 .. R, by the scorer's own path.
std::vector<double> StagedScores(const WindowScorer& scorer, const GrayImage& image, int step) {
  std::vector<WindowOrigin> origins;
  EXPECT_EQ(WindowOrigins(image, step, origins).message(), "");
  const std::size_t rounds = scorer.rounds();
  std::vector<double> staged(origins.size() * rounds);
  FeatureExtractor extractor;
  std::vector<double> features(kFeatureCount);
  LabelImage window;
  for (std::size_t w = 0; w < origins.size(); ++w) {
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = 0; x < kImageWidth; ++x) {
        window[y * kImageWidth + x] =
            image.pixels[std::size_t(origins[w].y + y) * image.width + origins[w].x + x];
      }
    }
    extractor.Extract(window, 0, features);
    scorer.StagedScores(features, std::span<double>(staged.data() + w * rounds, rounds));
  }
  return staged;
}

struct Literal {
  std::vector<double> scores;
  std::vector<std::int32_t> rejectedAt;
};

Literal RejectLiterally(const std::vector<double>& staged, const std::vector<double>& trace) {
  const std::size_t rounds = trace.size();
  Literal literal;
  for (std::size_t w = 0; w < staged.size() / rounds; ++w) {
    std::int32_t at = 0;
    std::size_t t = 0;
    while (t + 1 < rounds && !(staged[w * rounds + t] < trace[t])) ++t;
    if (staged[w * rounds + t] < trace[t]) at = static_cast<std::int32_t>(t + 1);
    literal.scores.push_back(staged[w * rounds + t]);
    literal.rejectedAt.push_back(at);
  }
  return literal;
}

struct TraceCase {
  std::string name;
  std::vector<double> thresholds;
};

// Traces made from the windows' own partial scores, so that windows lie exactly
// on theta_t and tie with each other there.
std::vector<TraceCase> Traces(const std::vector<double>& staged, std::size_t rounds) {
  const std::size_t windows = staged.size() / rounds;
  const double lowest = std::numeric_limits<double>::lowest();
  std::vector<TraceCase> traces;
  traces.push_back({"rejects nothing", std::vector<double>(rounds, lowest)});
  std::vector<double> everything(rounds, lowest);
  everything[0] = std::numeric_limits<double>::max();
  traces.push_back({"rejects everything at round 1", everything});
  // Round t's theta is the partial score of window (t * 7919) mod n: that window
  // and every window tied with it are exactly on it and go on.
  std::vector<double> onWindows(rounds);
  for (std::size_t t = 0; t < rounds; ++t) onWindows[t] = staged[(t * 7919 % windows) * rounds + t];
  traces.push_back({"exactly on windows' partial scores", onWindows});
  // Calibrated on every third window as if they were positives, at the median
  // full score: the kept ones are never rejected.
  std::vector<double> calibration;
  for (std::size_t w = 0; w < windows; w += 3) {
    calibration.insert(calibration.end(), staged.begin() + w * rounds,
                       staged.begin() + (w + 1) * rounds);
  }
  RejectionTrace calibrated;
  EXPECT_EQ(CalibrateRejectionTrace(calibration, static_cast<int>(calibration.size() / rounds),
                                    static_cast<int>(rounds), lowest, 0.5, 0.0, calibrated)
                .message(),
            "");
  traces.push_back({"calibrated on every third window", calibrated.thresholds});
  // Only the last round rejects: the survivors of every other round are all.
  std::vector<double> last(rounds, lowest);
  last[rounds - 1] = staged[(windows / 2) * rounds + rounds - 1];
  traces.push_back({"only the last round", last});
  return traces;
}

class RejectingKernels_ : public testing::TestWithParam<RejectingKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().runsHere) {
      GTEST_SKIP() << GetParam().name << " cannot run in this build on this CPU";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, RejectingKernels_,
                         testing::ValuesIn(RejectingKernels().begin(), RejectingKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(RejectingKernels_, GiveTheLiteralRoundAndScoreOfEveryWindow) {
  std::mt19937_64 random(21);
  constexpr int kRounds = 40;
  Model model = RandomDetectModel(random, kRounds);
  // The first rounds pair one-cell blocks, whose counts the vector kernels
  // read from the cells' own table, with each other and with larger blocks
  // (up to three cells a side every product fits 16 bits).
  model.features[0] = PairFeatureIndex(BlockIndex(8, 16, 8), BlockIndex(40, 96, 8));
  model.features[1] = PairFeatureIndex(BlockIndex(0, 120, 8), BlockIndex(16, 32, 32));
  model.features[2] = PairFeatureIndex(BlockIndex(56, 0, 8), BlockIndex(0, 64, 64));
  model.features[3] = PairFeatureIndex(BlockIndex(24, 8, 8), BlockIndex(32, 80, 24));
  const ModelPlan plan = PlanModel(model);
  const WindowScorer scorer(model);
  // Rectangles (uniform runs and many tied windows), noise (every bin in use)
  // and values exactly on the edges between bins.
  const GrayImage scenes[] = {RectangleScene(random, 211, 290, 50, 80, 2),
                              RectangleScene(random, 90, 160, 0, 8, 30),
                              SquaresScene(random, 150, 190)};
  const std::vector<double> scales{1.0, 0.75};
  // One thread builds each table in one band; three in bands joined after.
  for (const GrayImage& scene : scenes) {
    for (const int step : {8, 5}) {
      for (const double scale : scales) {
        const GrayImage image = ResampleNearest(scene, scale);
        if (GridSize(image.width, image.height, step).columns == 0) continue;
        const std::vector<double> staged = StagedScores(scorer, image, step);
        for (const TraceCase& trace : Traces(staged, kRounds)) {
          const Literal expected = RejectLiterally(staged, trace.thresholds);
          const std::vector<double> one{scale};
          std::vector<ScaleScores> result;
          const int threads = step == 8 ? 1 : 3;
          ASSERT_EQ(ScoreSceneRejecting(plan, trace.thresholds, scene, one, step, threads, result,
                                        0, GetParam())
                        .message(),
                    "");
          ASSERT_EQ(result.size(), 1u);
          ASSERT_EQ(result[0].scores.size(), expected.scores.size());
          for (std::size_t w = 0; w < expected.scores.size(); ++w) {
            ASSERT_EQ(result[0].rejectedAt[w], expected.rejectedAt[w])
                << trace.name << ", step " << step << ", scale " << scale << ", window " << w;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(result[0].scores[w]),
                      std::bit_cast<std::uint64_t>(expected.scores[w]))
                << trace.name << ", step " << step << ", scale " << scale << ", window " << w;
          }
        }
      }
    }
  }
}

// A window whose feature lies 1.6e-7 below the edge between bins 7 and 8 (16
// times the value), where single-precision square roots and their sum round
// up onto the edge: two 64 x 64 blocks with 1000 and 357, 1049 and 2936
// pixels in two common bins, sqrt(1000 * 1049) + sqrt(357 * 2936) being
// 2048 - 4.2e-5, the rest in bins of their own.
TEST_P(RejectingKernels_, BinAValueJustBelowAnEdgeAsTheReference) {
  std::mt19937_64 random(8);
  Model model = RandomDetectModel(random, 3);
  for (std::int32_t& feature : model.features) {
    feature = PairFeatureIndex(BlockIndex(0, 0, 64), BlockIndex(0, 64, 64));
  }
  // Bins 7 and 8 of every round differ.
  for (LookupTable& table : model.tables) table.bins[7] = {0.9, 0.1};
  for (LookupTable& table : model.tables) table.bins[8] = {0.1, 0.9};
  GrayImage scene{64, 128, std::vector<std::uint8_t>(64 * 128)};
  // Labels 0, 60, 120 and 200 lie in four different bins.
  const auto fill = [&](int y0, int first, int second, std::uint8_t rest) {
    for (int i = 0; i < 64 * 64; ++i) {
      const std::uint8_t label = i < first ? 60 : i < first + second ? 120 : rest;
      scene.pixels[std::size_t(y0) * 64 + i] = label;
    }
  };
  fill(0, 1000, 357, 0);
  fill(64, 1049, 2936, 200);
  const ModelPlan plan = PlanModel(model);
  const WindowScorer scorer(model);
  const std::vector<double> staged = StagedScores(scorer, scene, 8);
  const std::vector<double> keepAll(3, std::numeric_limits<double>::lowest());
  const std::vector<double> one{1.0};
  std::vector<ScaleScores> result;
  ASSERT_EQ(ScoreSceneRejecting(plan, keepAll, scene, one, 8, 1, result, 0, GetParam()).message(),
            "");
  ASSERT_EQ(result.size(), 1u);
  ASSERT_EQ(result[0].scores.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(result[0].scores[0]),
            std::bit_cast<std::uint64_t>(staged[2]));
}

class CellCountKernels_ : public testing::TestWithParam<CellCountKernel> {
 protected:
  void SetUp() override {
    if (!GetParam().runsHere) {
      GTEST_SKIP() << GetParam().name << " cannot run in this build on this CPU";
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, CellCountKernels_,
                         testing::ValuesIn(CellCountKernels().begin(), CellCountKernels().end()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every pixel value (the bin table's edges), runs of one label and noise, rows
// of cells from one to past two whole eights and at every phase offset, each
// row written whole (the row is prefilled with garbage).
TEST_P(CellCountKernels_, CountLikeTheReference) {
  std::mt19937_64 random(31);
  GrayImage values{300, 40, std::vector<std::uint8_t>(300 * 40)};
  for (std::size_t i = 0; i < values.pixels.size(); ++i) {
    values.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  }
  const GrayImage images[] = {values, RectangleScene(random, 300, 40, 30, 60, 0),
                              RectangleScene(random, 300, 40, 0, 8, 40)};
  const CellCountKernel& reference = CellCountKernels().front();
  for (const GrayImage& image : images) {
    for (const int cells : {1, 7, 8, 9, 16, 17, 23, 36}) {
      for (const int x : {0, 3, 7, 300 - 8 * cells}) {
        for (const int y : {0, 5, 32}) {
          std::vector<std::uint16_t> expected(std::size_t(cells + 1) * kCountStride, 0xabcd);
          std::vector<std::uint16_t> counted(expected.size(), 0x1234);
          reference.run(image, x, y, cells, expected.data());
          GetParam().run(image, x, y, cells, counted.data());
          ASSERT_EQ(counted, expected) << cells << " cells from (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// Several scales in one call, as detect makes it: each scale's windows as alone.
TEST(ScoreSceneRejecting, ScoresEveryScaleOfACallAsAlone) {
  std::mt19937_64 random(4);
  const Model model = RandomDetectModel(random, 30);
  const ModelPlan plan = PlanModel(model);
  const GrayImage scene = RectangleScene(random, 260, 300, 60, 90, 2);
  std::vector<double> trace(30, std::numeric_limits<double>::lowest());
  trace[5] = 0.0;
  const std::vector<double> scales{1.0, 0.4, 0.8, 0.9};  // 0.4 holds no window
  std::vector<ScaleScores> together;
  ASSERT_EQ(ScoreSceneRejecting(plan, trace, scene, scales, 8, 4, together).message(), "");
  ASSERT_EQ(together.size(), 3u);
  for (const ScaleScores& entry : together) {
    const std::vector<double> one{entry.scale};
    std::vector<ScaleScores> alone;
    ASSERT_EQ(ScoreSceneRejecting(plan, trace, scene, one, 8, 1, alone).message(), "");
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(entry.rejectedAt, alone[0].rejectedAt) << entry.scale;
    EXPECT_EQ(entry.scores, alone[0].scores) << entry.scale;
  }
}

TEST(ScoreSceneRejecting, RefusesWhatItCannotScore) {
  std::mt19937_64 random(5);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 10));
  const GrayImage scene = RectangleScene(random, 64, 128, 3, 20, 0);
  const std::vector<double> trace(10, 0.0);
  const std::vector<double> one{1.0};
  const std::vector<double> zero{0.0};
  struct Case {
    std::span<const double> trace;
    std::span<const double> scales;
    int step;
    int threads;
    std::string message;
  };
  const Case cases[] = {
      {std::span(trace).first(9), one, 8, 1, "the trace has 9 rounds, the model 10"},
      {trace, zero, 8, 1, "a scale must be above 0 and at most 16"},
      {trace, one, 0, 1, "step and threads must be at least 1"},
      {trace, one, 8, 0, "step and threads must be at least 1"},
  };
  for (const Case& c : cases) {
    std::vector<ScaleScores> result(1);
    EXPECT_EQ(
        ScoreSceneRejecting(plan, c.trace, scene, c.scales, c.step, c.threads, result).message(),
        c.message);
    EXPECT_TRUE(result.empty());
  }
}

}  // namespace

}  // namespace trainer
