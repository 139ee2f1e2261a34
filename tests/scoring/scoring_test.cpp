// The scorer's numeric path against the literal definitions, bit for bit: the
// staged scores of a window, the rates at threshold 0, the area under the ROC
// curve, and the whole reading of a sample set with the label-image carry-over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "features/feature_pair.h"
#include "reference/boost_reference.h"
#include "reference/feature_reference.h"
#include "reference/literal_scoring.h"
#include "reference/region_image.h"
#include "scoring/roc.h"
#include "scoring/set_scoring.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// A directory of this process's own: gtest cases run as parallel processes.
fs::path ScratchDir(const std::string& name) {
  return fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
}

bool SameBits(std::span<const double> a, std::span<const double> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Values at and around every bin edge, 1.0 and the rounding above it.
std::vector<double> EdgeValues() {
  std::vector<double> values{0.0, 1.0, 1.0000000000000002, 0.5, 1.0 - 1e-16};
  for (int k = 1; k < kFeatureBins; ++k) {
    values.push_back(k / 16.0);
    values.push_back(std::nextafter(k / 16.0, 0.0));
  }
  return values;
}

// Tables mixing equal bins (confidence 0), empty bins, whole classes in one bin
// and values over many orders of magnitude.
LookupTable RandomTable(std::mt19937_64& random) {
  LookupTable table;
  std::uniform_int_distribution<int> kind(0, 5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> exponent(-300.0, 0.0);
  for (BinPair& bin : table.bins) {
    switch (kind(random)) {
      case 0:
        bin = {0.0, 0.0};
        break;
      case 1:
        bin.neg = bin.pos = unit(random);
        break;
      case 2:
        bin = {std::pow(10.0, exponent(random)), unit(random)};
        break;
      case 3:
        bin = {unit(random), std::pow(10.0, exponent(random))};
        break;
      case 4:
        bin = {1.0, 0.0};
        break;
      default:
        bin = {unit(random), unit(random)};
    }
  }
  return table;
}

Model RandomModel(std::mt19937_64& random, int rounds) {
  Model model;
  std::uniform_int_distribution<int> feature(0, kFeatureCount - 1);
  for (int r = 0; r < rounds; ++r) {
    // Repeats happen in real models too: a feature may be chosen in several rounds.
    model.features.push_back(r % 7 == 6 ? model.features[r - 3] : feature(random));
    model.tables.push_back(RandomTable(random));
  }
  return model;
}

TEST(FeatureBlocks, InvertsThePairIndexForEveryPair) {
  int expected = 0;
  for (int a = 0; a < kBlockCount; ++a) {
    for (int b = a + 1; b < kBlockCount; ++b, ++expected) {
      const BlockPair pair = FeatureBlocks(expected);
      ASSERT_EQ(pair.a, a) << expected;
      ASSERT_EQ(pair.b, b) << expected;
    }
  }
  EXPECT_EQ(expected, kFeatureCount);
}

TEST(WindowScorer, MatchesTheLiteralScoresAndRatesAtEveryRound) {
  std::mt19937_64 random(3);
  constexpr int kRounds = 40;
  constexpr int kPositives = 13;
  constexpr int kWindows = 40;
  const Model model = RandomModel(random, kRounds);
  const std::vector<double> edges = EdgeValues();
  std::uniform_int_distribution<std::size_t> edge(0, edges.size() - 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  FeatureRows rows(kWindows, FeatureRow(kFeatureCount, 0.0));
  for (FeatureRow& row : rows) {
    for (std::int32_t f : model.features)
      row[f] = random() % 2 ? edges[edge(random)] : unit(random);
  }
  // A window whose every bin has pos == neg scores exactly 0 and counts as detected.
  Model level = model;
  for (BinPair& bin : level.tables[0].bins) bin.pos = bin.neg;

  for (const Model* m : {&model, static_cast<const Model*>(&level)}) {
    const WindowScorer scorer(*m);
    std::vector<std::vector<double>> staged(kWindows, std::vector<double>(kRounds));
    for (int w = 0; w < kWindows; ++w) {
      scorer.StagedScores(rows[w], staged[w]);
      const std::vector<double> literal = LiteralStagedScores(rows[w], m->features, m->tables);
      ASSERT_TRUE(SameBits(staged[w], literal)) << "window " << w;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(scorer.Score(rows[w])),
                std::bit_cast<std::uint64_t>(literal.back()));
    }
    for (int r = 0; r < kRounds; ++r) {
      std::vector<double> column;
      for (int w = 0; w < kWindows; ++w) column.push_back(staged[w][r]);
      const Rates rates = RatesAtZero(column, kPositives);
      const DetectionCounts counts = LiteralEvaluate(rows, m->features, m->tables, r, kPositives);
      EXPECT_EQ(rates.truePositive, counts.truePositives / double(kPositives)) << r;
      EXPECT_EQ(rates.falsePositive, counts.falsePositives / double(kWindows - kPositives)) << r;
    }
  }
}

TEST(RatesAtZero, CountsZeroAndNegativeZeroAsDetected) {
  const std::vector<double> scores{0.0, -0.0, -1e-300, 5.0, 0.0, -0.0, -2.0, 1e-300};
  const Rates rates = RatesAtZero(scores, 4);
  EXPECT_EQ(rates.truePositive, 3 / 4.0);
  EXPECT_EQ(rates.falsePositive, 3 / 4.0);
  EXPECT_TRUE(std::isnan(RatesAtZero(scores, 8).falsePositive));
}

TEST(AreaUnderRoc, MatchesThePairCountWithTies) {
  std::mt19937_64 random(5);
  // Few distinct values, so most pairs tie; -0.0 ties with 0.0.
  const std::vector<double> levels{-1.5, -0.0, 0.0, 1e-300, 2.0, 2.0000000000000004};
  std::uniform_int_distribution<std::size_t> level(0, levels.size() - 1);
  std::normal_distribution<double> spread(0.0, 1e3);
  for (int trial = 0; trial < 60; ++trial) {
    const int count = 2 + trial * 7;
    const int positives = 1 + static_cast<int>(random() % (count - 1));
    std::vector<double> scores(count);
    for (double& s : scores) s = trial % 2 ? levels[level(random)] : spread(random);
    const double fast = AreaUnderRoc(scores, positives);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fast),
              std::bit_cast<std::uint64_t>(LiteralAuc(scores, positives)))
        << trial;
  }
  const std::vector<double> separated{3, 2, 1, 0};
  EXPECT_EQ(AreaUnderRoc(separated, 2), 1.0);
  EXPECT_EQ(AreaUnderRoc(std::vector<double>{0, 1, 2, 3}, 2), 0.0);
  EXPECT_EQ(AreaUnderRoc(std::vector<double>{7, 7, 7}, 1), 0.5);
  EXPECT_TRUE(std::isnan(AreaUnderRoc(separated, 4)));
}

// A small sample set on disk: some files list every pixel, some only a few (so
// later windows see labels that earlier files left), one lists none.
class SampleSetScoring : public ::testing::Test {
 protected:
  static constexpr int kPositives = 4;
  static constexpr int kNegatives = 7;

  void SetUp() override {
    root_ = ScratchDir("scoring_set");
    fs::remove_all(root_);
    std::mt19937_64 random(11);
    LabelImage image{};
    for (int i = 0; i < kPositives + kNegatives; ++i) {
      const bool positive = i < kPositives;
      const fs::path dir = root_ / "BoostingData" / (positive ? "posDat_64x128" : "negDat_64x128");
      fs::create_directories(dir);
      std::string text;
      const LabelImage drawn = RegionImage(random, 3 + i % 4);
      for (int p = 0; p < kPixelCount; ++p) {
        const bool listed = i % 3 == 0 || (i % 3 == 1 && random() % 5 == 0);
        if (!listed) continue;
        image[p] = drawn[p];
        text += std::to_string(p % kImageWidth) + " " + std::to_string(p / kImageWidth) + " " +
                std::to_string(drawn[p]) + (i % 2 ? "\r\n" : "\n");
      }
      char name[32];
      std::snprintf(name, sizeof name, "f_%07d.dat", positive ? i : i - kPositives);
      std::ofstream(dir / name, std::ios::binary) << text;
      images_.push_back(image);
    }
  }

  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::vector<LabelImage> images_;  // what each window sees
};

TEST_F(SampleSetScoring, MatchesLiteralExtractionAndScoringWhateverTheThreads) {
  std::mt19937_64 random(13);
  const Model model = RandomModel(random, 25);
  std::vector<std::vector<double>> expected;
  std::vector<double> features(kFeatureCount);
  for (const LabelImage& image : images_) {
    LiteralPairFeatures(LiteralBlockHistograms(image), features);
    expected.push_back(LiteralStagedScores(features, model.features, model.tables));
  }
  SampleSet set;
  ASSERT_EQ(AddTrainingLayout(root_, set).message(), "");
  ASSERT_EQ(set.positives.size(), std::size_t(kPositives));
  ASSERT_EQ(set.negatives.size(), std::size_t(kNegatives));
  const WindowScorer scorer(model);
  for (int threads : {1, 3}) {
    SetScores result;
    ASSERT_EQ(ScoreSampleSet(set, scorer, true, threads, result).message(), "");
    ASSERT_EQ(result.windowCount, kPositives + kNegatives);
    EXPECT_EQ(result.positiveCount, kPositives);
    for (int w = 0; w < result.windowCount; ++w) {
      const std::span<const double> row(result.staged.data() + w * 25, 25);
      EXPECT_TRUE(SameBits(row, expected[w])) << "window " << w << ", threads " << threads;
      EXPECT_TRUE(SameBits(std::span(&result.scores[w], 1), std::span(&expected[w].back(), 1)));
    }
  }
}

TEST_F(SampleSetScoring, NamesTheFirstBadFileAndItsLine) {
  const fs::path bad = root_ / "BoostingData/negDat_64x128/f_0000002.dat";
  std::ofstream(bad, std::ios::binary) << "1 2 3\n4 5 six\n";
  std::ofstream(root_ / "BoostingData/negDat_64x128/f_0000004.dat") << "64 0 1\n";
  SampleSet set;
  ASSERT_EQ(AddTrainingLayout(root_, set).message(), "");
  std::mt19937_64 random(1);
  SetScores result;
  EXPECT_EQ(ScoreSampleSet(set, WindowScorer(RandomModel(random, 3)), false, 2, result).message(),
            bad.string() + ": line 2: 'six' is not an integer");
}

// The scorer names a sample file it cannot open as it names any file it cannot open.
TEST_F(SampleSetScoring, NamesAFileThatCannotBeOpened) {
  SampleSet set;
  ASSERT_EQ(AddTrainingLayout(root_, set).message(), "");
  const fs::path gone = set.negatives[3];
  fs::remove(gone);
  std::mt19937_64 random(1);
  SetScores result;
  const Status scored = ScoreSampleSet(set, WindowScorer(RandomModel(random, 3)), false, 2, result);
  EXPECT_EQ(scored.message(),
            "cannot open " + gone.string() + ": open failed: No such file or directory");
  EXPECT_EQ(scored.systemError(), ENOENT);
}

// A link at a sample path is one of the set's files wherever it leads: one that
// leads nowhere or round in a loop is a file that cannot be opened, not the end
// of the set.
TEST_F(SampleSetScoring, ALinkThatCannotBeOpenedIsNamedNotTheEndOfTheSet) {
  const struct {
    const char* name;
    std::function<fs::path(const fs::path&)> target;  // of the link at the path
    std::string reason;
    int error;
  } cases[] = {
      {"dangling", [](const fs::path& at) { return at.parent_path() / "absent.dat"; },
       "No such file or directory", ENOENT},
      {"loop", [](const fs::path& at) { return at; }, "Too many levels of symbolic links", ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SampleSet before;
    ASSERT_EQ(AddTrainingLayout(root_, before).message(), "");
    const fs::path link = before.negatives[3];
    fs::remove(link);
    fs::create_symlink(c.target(link), link);
    SampleSet set;
    ASSERT_EQ(AddTrainingLayout(root_, set).message(), "");
    EXPECT_EQ(set.negatives, before.negatives);
    std::mt19937_64 random(1);
    SetScores result;
    const Status scored =
        ScoreSampleSet(set, WindowScorer(RandomModel(random, 3)), false, 2, result);
    EXPECT_EQ(scored.message(), "cannot open " + link.string() + ": open failed: " + c.reason);
    EXPECT_EQ(scored.systemError(), c.error);
    fs::remove(link);
    std::ofstream(link) << "";
  }
}

TEST(SampleSet, NumbersRunToTheFirstGapAndMissingDirectoriesAreErrors) {
  const fs::path dir = ScratchDir("numbered");
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (int n : {0, 1, 2, 4}) std::ofstream(NumberedSamplePath(dir, n)) << "";
  SampleSet set;
  ASSERT_EQ(AddSampleDirectory(dir, false, set).message(), "");
  EXPECT_EQ(set.negatives.size(), 3u);
  EXPECT_EQ(set.negatives[2], dir / "f_0000002.dat");
  EXPECT_NE(AddTrainingLayout(dir, set).message().find("posDat_64x128 is not a directory"),
            std::string::npos);
  fs::remove_all(dir);
}

}  // namespace

}  // namespace trainer
