// The booster's kernels against the literal stages, bit for bit, on random and
// adversarial data: values on and just off the bin edges, ties between identical
// features in one tile and across tiles, one-bin classes, weights from 1e-300 to 1,
// and feature counts that leave the last tile partly empty.
#include <gtest/gtest.h>
#include <omp.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "bins/feature_bin.h"
#include "boost/class_histograms.h"
#include "boost/tile_kernel.h"
#include "boost/training_scores.h"
#include "boost/weak_search.h"
#include "boost/weight_update.h"
#include "reference/boost_reference.h"

namespace {

// Feeds the same generated training sets to the booster's stages and to their literal
// counterparts, and demands equal results down to the last bit. A Case becomes a Dataset of raw
// rows, which the literal stages read directly; the booster's stages read the bins that MakeStore
// packs from those rows, by tile or through Column. Samples before the positives count are the
// positive class, and the tests rely on that order. A few tests use small hand-made inputs whose
// results can be worked out on paper.
std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

// Comparing bit patterns tells 0.0 from -0.0 and lets a NaN match an identical NaN, which == would
// not.
void ExpectSameBits(const ClassHistogram& actual, const ClassHistogram& expected) {
  for (int b = 0; b < kFeatureBins; ++b) {
    EXPECT_EQ(Bits(actual.bins[b].neg), Bits(expected.bins[b].neg)) << "neg bin " << b;
    EXPECT_EQ(Bits(actual.bins[b].pos), Bits(expected.bins[b].pos)) << "pos bin " << b;
  }
}

const double kJustAboveOne = std::nextafter(1.0, 2.0);  // 1.0000000000000002

// Values on every bin edge k/16, just below it, and at and above 1.
std::vector<double> EdgeValues() {
  std::vector<double> values = {0.0, 1.0, kJustAboveOne};
  for (int k = 1; k < kFeatureBins; ++k) {
    values.push_back(k / 16.0);
    // k/16 is exact in binary, so this neighbour belongs to the bin below: for k = 8, 0.5 is in
    // bin 8 and this value in bin 7.
    values.push_back(std::nextafter(k / 16.0, 0.0));
  }
  return values;
}

enum class Values { kUniform, kEdges, kOneBin, kTies };
enum class Weights { kUniform, kOrdersOfMagnitude };

// positives is how many of the samples, counted from the first, belong to the positive class. A
// kTies case needs at least 200 features, because the highest copied column is 199.
struct Case {
  std::string name;
  int samples;
  int positives;
  int features;
  Values values;
  Weights weights;
};

struct Dataset {
  FeatureRows rows;
  std::vector<double> weights;
  int positives;
};

// Copies of one perfectly separating column; the lowest copy must win.
constexpr int kTieCopies[] = {130, 70, 199, 71};
// Must stay the smallest entry of kTieCopies, which is not sorted.
constexpr int kFirstTieCopy = 70;

// Fills the rows and then the weights from one generator, so the same case and seed repeat the
// same data in a given build. Adding or reordering a draw changes what is drawn after it.
Dataset MakeDataset(const Case& c, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // The upper bound is exclusive, so the next double after 1 is what lets 1.0 itself be drawn.
  std::uniform_real_distribution<double> unit(0.0, kJustAboveOne);
  const std::vector<double> edges = EdgeValues();
  std::uniform_int_distribution<std::size_t> pickEdge(0, edges.size() - 1);
  Dataset d{FeatureRows(c.samples, FeatureRow(c.features)), std::vector<double>(c.samples),
            c.positives};
  for (int i = 0; i < c.samples; ++i) {
    for (int f = 0; f < c.features; ++f) {
      double& x = d.rows[i][f];
      switch (c.values) {
        case Values::kUniform:
        case Values::kTies:
          x = unit(rng);
          break;
        case Values::kEdges:
          x = edges[pickEdge(rng)];
          break;
        case Values::kOneBin:  // positives all in bin f % 16, negatives anywhere
          // The offset of 0.5 puts the value mid-bin, away from rounding at the edges: feature 20
          // gives 4.5 / 16 = 0.28125, in bin 4.
          x = i < c.positives ? (f % 16 + 0.5) / 16.0 : edges[pickEdge(rng)];
          break;
      }
    }
  }
  if (c.values == Values::kTies) {
    for (int f : kTieCopies) {
      for (int i = 0; i < c.samples; ++i) d.rows[i][f] = i < c.positives ? 0.0 : 1.0;
    }
  }
  std::uniform_real_distribution<double> exponent(-300.0, 0.0);
  for (double& w : d.weights) {
    // The added 1e-3 keeps uniform weights above zero; the wide ones run from 1e-300 to 1, still
    // within the normal range of a double.
    w = c.weights == Weights::kUniform ? unit(rng) + 1e-3 : std::pow(10.0, exponent(rng));
  }
  return d;
}

// Packs the rows into bins. The feature count comes from the first row, so rows must not be empty.
// Each sample is cleared before it is stored, as clearing it afterwards would wipe its bins.
BinStore MakeStore(const FeatureRows& rows) {
  BinStore store(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < store.sampleCount(); ++i) {
    store.PrepareSample(i);
    store.StoreSample(rows[i], i);
  }
  return store;
}

// Unpacks one feature into a byte per sample, the form that the histogram, weight and score passes
// take.
std::vector<std::uint8_t> Column(const BinStore& store, int feature) {
  std::vector<std::uint8_t> bins(store.sampleCount());
  store.ReadColumn(feature, bins);
  return bins;
}

const Case kCases[] = {
    {"Uniform1Feature", 7, 3, 1, Values::kUniform, Weights::kUniform},
    {"Edges63", 301, 41, 63, Values::kEdges, Weights::kUniform},
    {"Edges65WideWeights", 301, 150, 65, Values::kEdges, Weights::kOrdersOfMagnitude},
    {"OneBin64", 257, 31, 64, Values::kOneBin, Weights::kUniform},
    {"Uniform200WideWeights", 1001, 151, 200, Values::kUniform, Weights::kOrdersOfMagnitude},
    {"Ties200", 99, 17, 200, Values::kTies, Weights::kUniform},
};

// Every test gets freshly made data from a fixed seed, so tests of the same case see the same
// values and cannot disturb one another.
class BoostKernelsTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { data_ = MakeDataset(GetParam(), 12345); }
  Dataset data_;
};

INSTANTIATE_TEST_SUITE_P(Cases, BoostKernelsTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST_P(BoostKernelsTest, StoreKeepsEveryBin) {
  const BinStore store = MakeStore(data_.rows);
  for (int f = 0; f < store.featureCount(); ++f) {
    const std::vector<std::uint8_t> column = Column(store, f);
    for (int i = 0; i < store.sampleCount(); ++i) {
      const int expected = LiteralFeatureBin(data_.rows[i][f]);
      ASSERT_EQ(store.Bin(i, f), expected) << "sample " << i << " feature " << f;
      ASSERT_EQ(column[i], expected);
    }
  }
  // Nibbles past the last feature read as bin 0.
  const std::uint8_t* last = store.Tile(store.tileCount() - 1);
  // Slots of the last tile that hold real features. If a tile held 64, 65 features in two tiles
  // would give 65 - 64 = 1. When the last tile is full, the loop below checks nothing.
  const int used = store.featureCount() - (store.tileCount() - 1) * BinStore::kTileFeatures;
  for (int i = 0; i < store.sampleCount(); ++i) {
    for (int k = used; k < BinStore::kTileFeatures; ++k) {
      // Two features share a byte, the even one in the low nibble: slot 5 is the high nibble of
      // byte 2.
      ASSERT_EQ((last[i * BinStore::kTileBytes + k / 2] >> (4 * (k % 2))) & 0x0F, 0);
    }
  }
}

TEST_P(BoostKernelsTest, ClassHistogramsMatchLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int f = 0; f < store.featureCount(); ++f) {
    ClassHistogram expected;
    LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, expected);
    ClassHistogram actual;
    BuildClassHistograms(Column(store, f), data_.weights, data_.positives, actual);
    ExpectSameBits(actual, expected);
    ASSERT_EQ(Bits(Overlap(actual)), Bits(LiteralOverlap(expected))) << "feature " << f;
  }
}

// First makes the plain and tuned accumulators agree on whole tiles, then derives the criteria
// from the tuned sums only, which by then stand for both.
TEST_P(BoostKernelsTest, TileAccumulatorsAndCriteriaMatchLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int t = 0; t < store.tileCount(); ++t) {
    TileSums plain;
    TileSums tuned;
    AccumulateTilePlain(store.Tile(t), data_.weights, data_.positives, plain);
    AccumulateTileTuned(store.Tile(t), data_.weights, data_.positives, tuned);
    ASSERT_EQ(std::memcmp(plain.pos.data(), tuned.pos.data(), sizeof(plain.pos)), 0);
    ASSERT_EQ(std::memcmp(plain.neg.data(), tuned.neg.data(), sizeof(plain.neg)), 0);
    std::array<double, BinStore::kTileFeatures> criteria;
    CriteriaScratch scratch;
    TileCriteria(tuned, criteria, scratch);
    for (int k = 0; k < BinStore::kTileFeatures; ++k) {
      const int f = t * BinStore::kTileFeatures + k;
      if (f >= store.featureCount()) break;
      ClassHistogram literal;
      LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, literal);
      ASSERT_EQ(Bits(criteria[k]), Bits(2 * LiteralOverlap(literal))) << "feature " << f;
    }
  }
}

// The choice must not depend on how many threads search or on which kernel sums the tiles; the
// literal selection fixes both the feature and the criterion.
TEST_P(BoostKernelsTest, SearchMatchesLiteralForAnyThreadsAndKernel) {
  const BinStore store = MakeStore(data_.rows);
  const LiteralSelection literal = LiteralSelect(data_.rows, data_.weights, data_.positives);
  if (GetParam().values == Values::kTies) {
    // Confirms that the literal selection itself picks the lowest copy before the searches are
    // held to it.
    ASSERT_EQ(literal.choice.feature, kFirstTieCopy);
  }
  for (TileKernel kernel : {TileKernel::kPlain, TileKernel::kTuned}) {
    for (int threads : {1, 2, omp_get_max_threads()}) {
      const WeakChoice choice =
          SearchWeakClassifier(store, data_.weights, data_.positives, threads, kernel);
      EXPECT_EQ(choice.feature, literal.choice.feature) << "threads " << threads;
      EXPECT_EQ(Bits(choice.criterion), Bits(literal.choice.criterion)) << "threads " << threads;
    }
  }
  ClassHistogram rebuilt;
  BuildClassHistograms(Column(store, literal.choice.feature), data_.weights, data_.positives,
                       rebuilt);
  ExpectSameBits(rebuilt, literal.histogram);
}

TEST_P(BoostKernelsTest, WeightUpdateMatchesLiteral) {
  const BinStore store = MakeStore(data_.rows);
  for (int threads : {1, 2, omp_get_max_threads()}) {
    for (int f : {0, data_.rows[0].size() > 1 ? 1 : 0}) {
      ClassHistogram histogram;
      LiteralBuildClassHistograms(data_.rows, data_.weights, data_.positives, f, histogram);
      histogram.bins[5] = {0.25, 0.25};  // confidence exactly 0
      histogram.bins[6] = {0.0, 0.0};
      // The update works in place, so both sides start from separate copies and data_ stays intact
      // for the next pass.
      std::vector<double> expected = data_.weights;
      LiteralUpdateWeights(data_.rows, f, histogram, data_.positives, expected);
      std::vector<double> actual = data_.weights;
      UpdateWeights(Column(store, f), histogram, data_.positives, actual, threads);
      ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(double)), 0)
          << "threads " << threads << " feature " << f;
    }
  }
}

// The running scores see one table per round, while the literal evaluation is given all tables so
// far. An error in the running sums can therefore still show in later rounds.
TEST_P(BoostKernelsTest, RunningScoresCountAsLiteralEvaluation) {
  const BinStore store = MakeStore(data_.rows);
  const int features = store.featureCount();
  for (int threads : {1, 2, omp_get_max_threads()}) {
    TrainingScores scores(store.sampleCount());
    std::vector<std::int32_t> selected;
    std::vector<LookupTable> tables;
    std::vector<double> weights = data_.weights;
    for (int round = 0; round < 6; ++round) {
      // A fixed stride replaces the search: 65 features give 0, 37, 9, 46, 18, 55.
      const int f = (round * 37) % features;
      LookupTable table;
      LiteralBuildClassHistograms(data_.rows, weights, data_.positives, f, table);
      // Changed before the table is stored, so the scores, the weights and the literal evaluation
      // all use the same values.
      if (round == 2) table.bins[3] = {0.125, 0.125};  // a bin that contributes exactly 0
      selected.push_back(f);
      tables.push_back(table);
      scores.AddRound(Column(store, f), table, threads);
      LiteralUpdateWeights(data_.rows, f, table, data_.positives, weights);
      const DetectionCounts expected =
          LiteralEvaluate(data_.rows, selected, tables, round, data_.positives);
      const DetectionCounts actual = scores.Count(data_.positives, threads);
      EXPECT_EQ(actual.truePositives, expected.truePositives) << "round " << round;
      EXPECT_EQ(actual.falsePositives, expected.falsePositives) << "round " << round;
    }
  }
}

TEST(FeatureBinTest, EdgesFallIntoTheLiteralBins) {
  const struct {
    double x;
    int bin;
  } cases[] = {{0.0, 0},      {std::nextafter(1.0 / 16, 0.0), 0},
               {1.0 / 16, 1}, {std::nextafter(0.5, 0.0), 7},
               {0.5, 8},      {15.0 / 16, 15},
               {1.0, 15},     {kJustAboveOne, 15}};
  BinStore store(1 + 1, 3);
  for (const auto& c : cases) {
    EXPECT_EQ(FeatureBin(c.x), c.bin) << c.x;
    EXPECT_EQ(LiteralFeatureBin(c.x), c.bin) << c.x;
    const double row[] = {c.x, 0.0, c.x};
    // Sample 1 is stored repeatedly without clearing, so StoreSample has to replace old bins:
    // merging 8 into the 7 left by the previous case would read 15.
    store.StoreSample(row, 1);
    EXPECT_EQ(store.Bin(1, 0), c.bin);
    EXPECT_EQ(store.Bin(1, 2), c.bin);
  }
}

TEST(BinStoreTest, PrepareSampleZeroesOnlyThatSample) {
  BinStore store(3, 130);
  // 1.0 falls in bin 15, which sets all four bits, so any nibble cleared by mistake shows up.
  const std::vector<double> ones(130, 1.0);
  for (int i = 0; i < 3; ++i) store.StoreSample(ones, i);
  store.PrepareSample(1);
  for (int f = 0; f < 130; ++f) {
    EXPECT_EQ(store.Bin(0, f), 15);
    EXPECT_EQ(store.Bin(1, f), 0);
    EXPECT_EQ(store.Bin(2, f), 15);
  }
}

// One class entirely in bin k: the normalised smoothed values of that class.
TEST(ClassHistogramsTest, SingleBinClassesSmoothAsWorkedOut) {
  // The fractions follow from averaging each bin with its neighbours and dividing by the total.
  // Bin 0 averages bins 0 and 1, bin 1 averages bins 0 to 3, inner bins average five, and the
  // upper end mirrors this. With all weight in bin 2, bins 0 to 4 get 0, 1/4, 1/5, 1/5, 1/5, which
  // sum to 17/20, so bin 1 ends at 5/17.
  const struct {
    int bin;
    std::vector<double> values;  // bins 0..15
  } cases[] = {
      {0, {10 / 19.0, 5 / 19.0, 4 / 19.0}},
      {1, {10 / 23.0, 5 / 23.0, 4 / 23.0, 4 / 23.0}},
      {2, {0, 5 / 17.0, 4 / 17.0, 4 / 17.0, 4 / 17.0}},
      {3, {0, 5 / 21.0, 4 / 21.0, 4 / 21.0, 4 / 21.0, 4 / 21.0}},
      {7, {0, 0, 0, 0, 0, 0.2, 0.2, 0.2, 0.2, 0.2}},
      {15, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4 / 19.0, 5 / 19.0, 10 / 19.0}},
  };
  for (const auto& c : cases) {
    // Positives all in bin c.bin with weights of very different sizes; negatives in bin 8.
    const std::vector<std::uint8_t> bins = {static_cast<std::uint8_t>(c.bin),
                                            static_cast<std::uint8_t>(c.bin), 8, 8, 8};
    const std::vector<double> weights = {1e-300, 0.75, 0.5, 0.25, 1.0};
    ClassHistogram histogram;
    BuildClassHistograms(bins, weights, 2, histogram);
    FeatureRows rows;
    for (std::uint8_t b : bins) rows.push_back({(b + 0.5) / 16});
    ClassHistogram literal;
    LiteralBuildClassHistograms(rows, {weights.begin(), weights.end()}, 2, 0, literal);
    ExpectSameBits(histogram, literal);
    for (int b = 0; b < kFeatureBins; ++b) {
      const double expected = b < static_cast<int>(c.values.size()) ? c.values[b] : 0.0;
      EXPECT_NEAR(histogram.bins[b].pos, expected, 1e-15) << "class bin " << c.bin << " bin " << b;
    }
  }
}

// Criterion 0 (disjoint supports), 0.4 (one shared bin) and 2 (same distribution).
TEST(WeakSearchTest, WorkedCriteriaAndFirstOfEqualWins) {
  // Features: 0 = same distribution, 1 = bins 4 vs 8, 2 = bins 0 vs 15, 3 = copy of 2.
  const int samples = 6;
  const int positives = 3;
  FeatureRows rows(samples);
  for (int i = 0; i < samples; ++i) {
    const bool positive = i < positives;
    rows[i] = {0.5, positive ? 4.5 / 16 : 8.5 / 16, positive ? 0.0 : 1.0, positive ? 0.0 : 1.0};
  }
  const std::vector<double> weights = {0.1, 0.2, 0.3, 0.1, 0.2, 0.3};
  ClassHistogram histogram;
  LiteralBuildClassHistograms(rows, weights, positives, 0, histogram);
  EXPECT_NEAR(2 * LiteralOverlap(histogram), 2.0, 1e-15);
  LiteralBuildClassHistograms(rows, weights, positives, 1, histogram);
  // Positives spread over bins 2 to 6 and negatives over 6 to 10, 0.2 each; only bin 6 is shared,
  // so the overlap is sqrt(0.2 * 0.2) = 0.2 and the criterion 0.4.
  EXPECT_NEAR(2 * LiteralOverlap(histogram), 0.4, 1e-15);
  const BinStore store = MakeStore(rows);
  for (int threads : {1, 2}) {
    const WeakChoice choice = SearchWeakClassifier(store, weights, positives, threads);
    // Features 2 and 3 both reach 0, and the lower index must win.
    EXPECT_EQ(choice.feature, 2);
    EXPECT_EQ(Bits(choice.criterion), Bits(0.0));
  }
}

// A class total that underflows to 0 makes a criterion NaN: such a feature never
// wins, and if every feature is NaN the search keeps feature 0 and 1000.0.
TEST(WeakSearchTest, NotANumberNeverWins) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Two positives of the smallest weight: in distant bins (features 0 and 2) every
  // smoothed value rounds to 0; in one shared bin (feature 1) they survive the halving.
  const FeatureRows rows = {{0.0, 0.0, 0.0}, {1.0, 0.0, 1.0}, {0.5, 0.2, 0.7}, {0.3, 0.9, 0.1}};
  // Half of denorm_min rounds to 0, while two of them in one bin sum to twice that and halve to
  // denorm_min.
  const std::vector<double> weights = {tiny, tiny, 0.5, 0.5};
  const BinStore store = MakeStore(rows);
  for (int f : {0, 2}) {
    ClassHistogram histogram;
    LiteralBuildClassHistograms(rows, weights, 2, f, histogram);
    // The positive class total is 0 here, and dividing 0 by 0 gives NaN.
    ASSERT_TRUE(std::isnan(LiteralOverlap(histogram))) << "feature " << f;
  }
  const LiteralSelection literal = LiteralSelect(rows, weights, 2);
  ASSERT_EQ(literal.choice.feature, 1);
  // With no positive weight at all, every feature's criterion is NaN.
  const std::vector<double> zeroPositives = {0.0, 0.0, 0.5, 0.5};
  for (int threads : {1, 2}) {
    for (TileKernel kernel : {TileKernel::kPlain, TileKernel::kTuned}) {
      const WeakChoice choice = SearchWeakClassifier(store, weights, 2, threads, kernel);
      EXPECT_EQ(choice.feature, 1);
      EXPECT_EQ(Bits(choice.criterion), Bits(literal.choice.criterion));
      const WeakChoice none = SearchWeakClassifier(store, zeroPositives, 2, threads, kernel);
      EXPECT_EQ(none.feature, 0);
      EXPECT_EQ(none.criterion, 1000.0);
    }
  }
}

// Passes long enough to be split over threads give the same weights and counts.
TEST(ElementwisePassesTest, LargeSetsMatchLiteralOnAnyThreads) {
  // An odd sample count leaves uneven shares when split between two threads.
  const Case large{"Large", 300001, 20001, 1, Values::kEdges, Weights::kOrdersOfMagnitude};
  const Dataset d = MakeDataset(large, 99);
  const BinStore store = MakeStore(d.rows);
  const std::vector<std::uint8_t> bins = Column(store, 0);
  LookupTable table;
  LiteralBuildClassHistograms(d.rows, d.weights, d.positives, 0, table);
  std::vector<double> expected = d.weights;
  LiteralUpdateWeights(d.rows, 0, table, d.positives, expected);
  const DetectionCounts counts = LiteralEvaluate(d.rows, {0}, {table}, 0, d.positives);
  for (int threads : {1, 2, omp_get_max_threads()}) {
    std::vector<double> actual = d.weights;
    UpdateWeights(bins, table, d.positives, actual, threads);
    ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(double)), 0);
    TrainingScores scores(store.sampleCount());
    scores.AddRound(bins, table, threads);
    const DetectionCounts actualCounts = scores.Count(d.positives, threads);
    EXPECT_EQ(actualCounts.truePositives, counts.truePositives);
    EXPECT_EQ(actualCounts.falsePositives, counts.falsePositives);
  }
}

}  // namespace
