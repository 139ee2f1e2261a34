// Scores of windows held in memory against the scorer's own path, bit for bit:
// each window extracted in full and scored by WindowScorer, for windows that
// use every label bin, the labels at the ends of the accepted range, and
// windows whose blocks hold one bin only; and the refusal of a label out of
// range, the same whatever the threads.
#include "detect/window_array_scores.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "detect_fixtures.h"
#include "features/feature_extractor.h"
#include "samples/label_range.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace {

template <typename Label>
std::vector<Label> Windows(std::mt19937_64& random, int count, int lowest, int highest) {
  std::vector<Label> labels(std::size_t(count) * kPixelCount);
  std::uniform_int_distribution<int> label(lowest, highest);
  for (int w = 0; w < count; ++w) {
    Label* window = labels.data() + std::size_t(w) * kPixelCount;
    switch (w % 4) {
      case 0:  // every pixel its own label
        for (int i = 0; i < kPixelCount; ++i) window[i] = Label(label(random));
        break;
      case 1:  // one label: every block in one bin
        for (int i = 0; i < kPixelCount; ++i) window[i] = Label(w % 2 ? lowest : highest);
        break;
      default: {  // rectangles of one label each over a background
        const int background = label(random);
        for (int i = 0; i < kPixelCount; ++i) window[i] = Label(background);
        for (int r = 0; r < 6; ++r) {
          const int x0 = int(random() % kImageWidth);
          const int y0 = int(random() % kImageHeight);
          const int side = 4 + int(random() % 40);
          const auto value = Label(label(random));
          for (int y = y0; y < std::min(kImageHeight, y0 + side); ++y) {
            for (int x = x0; x < std::min(kImageWidth, x0 + side); ++x) {
              window[y * kImageWidth + x] = value;
            }
          }
        }
      }
    }
  }
  return labels;
}

// The score of every window as score_model computes it: full extraction, then WindowScorer.
template <typename Label>
std::vector<double> ScorerScores(const WindowScorer& scorer, const std::vector<Label>& labels,
                                 bool staged) {
  const std::size_t count = labels.size() / kPixelCount;
  const auto rounds = std::size_t(scorer.rounds());
  std::vector<double> scores(staged ? count * rounds : count);
  FeatureExtractor extractor;
  std::vector<double> features(kFeatureCount);
  LabelImage window;
  for (std::size_t w = 0; w < count; ++w) {
    for (int i = 0; i < kPixelCount; ++i) window[i] = std::int32_t(labels[w * kPixelCount + i]);
    extractor.Extract(window, 0, features);
    if (staged) {
      scorer.StagedScores(features, std::span<double>(scores.data() + w * rounds, rounds));
    } else {
      scores[w] = scorer.Score(features);
    }
  }
  return scores;
}

template <typename Label>
void ExpectScorerBits(int lowest, int highest, bool staged) {
  std::mt19937_64 random(31);
  const Model model = RandomDetectModel(random, 300);
  const ModelPlan plan = PlanModel(model);
  const WindowScorer scorer(model);
  const std::vector<Label> labels = Windows<Label>(random, 24, lowest, highest);
  const std::vector<double> expected = ScorerScores(scorer, labels, staged);
  for (const int threads : {1, 3}) {
    std::vector<double> scores(expected.size());
    ASSERT_EQ(
        ScoreLabelWindows(plan, LabelWindows<Label>{labels.data(), labels.size() / kPixelCount},
                          staged, threads, scores)
            .message(),
        "");
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(scores[i]), std::bit_cast<std::uint64_t>(expected[i]))
          << "element " << i << ", " << threads << " threads";
    }
  }
}

TEST(ScoreLabelWindows, EqualsFullExtractionAndTheScorerBitForBit) {
  ExpectScorerBits<std::uint8_t>(0, 255, false);
  ExpectScorerBits<std::int16_t>(kLowestBinnedLabel, kHighestBinnedLabel, false);
  ExpectScorerBits<std::int64_t>(kLowestBinnedLabel, kHighestBinnedLabel, true);
}

TEST(ScoreLabelWindows, RefusesTheFirstWindowWithALabelOutOfRangeWhateverTheThreads) {
  std::mt19937_64 random(32);
  const ModelPlan plan = PlanModel(RandomDetectModel(random, 20));
  struct Case {
    std::int64_t label;
    std::string expected;
  };
  const Case cases[] = {
      {kHighestBinnedLabel + 1, "window 37, pixel (5, 9): label 261 is outside -10 ... 260"},
      {kLowestBinnedLabel - 1, "window 37, pixel (5, 9): label -11 is outside -10 ... 260"},
      {std::numeric_limits<std::int64_t>::min(),
       "window 37, pixel (5, 9): label -9223372036854775808 is outside -10 ... 260"},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> labels(100 * kPixelCount, 7);
    labels[37 * kPixelCount + 9 * kImageWidth + 5] = c.label;
    labels[37 * kPixelCount + 9 * kImageWidth + 6] = c.label;
    labels[80 * kPixelCount] = c.label;
    for (const int threads : {1, 4}) {
      std::vector<double> scores(100);
      EXPECT_EQ(ScoreLabelWindows(plan, LabelWindows<std::int64_t>{labels.data(), 100}, false,
                                  threads, scores)
                    .message(),
                c.expected);
    }
  }
  // Unsigned labels above every signed one.
  std::vector<std::uint64_t> labels(kPixelCount, std::numeric_limits<std::uint64_t>::max());
  std::vector<double> scores(1);
  EXPECT_EQ(ScoreLabelWindows(plan, LabelWindows<std::uint64_t>{labels.data(), 1}, false, 1, scores)
                .message(),
            "window 0, pixel (0, 0): label 18446744073709551615 is outside -10 ... 260");
}

}  // namespace

}  // namespace trainer
