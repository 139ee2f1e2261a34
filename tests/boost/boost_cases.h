// Training sets shared by the booster's unit tests: random and adversarial data
// (values on and just off the bin edges, ties between identical features in one
// tile and across tiles, one-bin classes, weights from 1e-300 to 1, feature
// counts that leave the last tile partly empty), the bin store that holds them,
// and bit-for-bit comparisons.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bins/bin_store.h"
#include "common/types.h"
#include "reference/boost_reference.h"

namespace trainer {

inline std::uint64_t Bits(double x) {
  return std::bit_cast<std::uint64_t>(x);
}

inline void ExpectSameBits(const ClassHistogram& actual, const ClassHistogram& expected) {
  for (int b = 0; b < kFeatureBins; ++b) {
    EXPECT_EQ(Bits(actual.bins[b].neg), Bits(expected.bins[b].neg)) << "neg bin " << b;
    EXPECT_EQ(Bits(actual.bins[b].pos), Bits(expected.bins[b].pos)) << "pos bin " << b;
  }
}

const double kJustAboveOne = std::nextafter(1.0, 2.0);  // 1.0000000000000002

// Values on every bin edge k/16, just below it, and at and above 1.
inline std::vector<double> EdgeValues() {
  std::vector<double> values = {0.0, 1.0, kJustAboveOne};
  for (int k = 1; k < kFeatureBins; ++k) {
    values.push_back(k / 16.0);
    values.push_back(std::nextafter(k / 16.0, 0.0));
  }
  return values;
}

enum class Values { kUniform, kEdges, kOneBin, kTies };
enum class Weights { kUniform, kOrdersOfMagnitude };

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
constexpr int kFirstTieCopy = 70;

inline Dataset MakeDataset(const Case& c, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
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
    w = c.weights == Weights::kUniform ? unit(rng) + 1e-3 : std::pow(10.0, exponent(rng));
  }
  return d;
}

inline BinStore MakeStore(const FeatureRows& rows) {
  BinStore store(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()));
  for (int i = 0; i < store.sampleCount(); ++i) {
    store.PrepareSample(i);
    store.StoreSample(rows[i], i);
  }
  return store;
}

// The bin of (sample, feature) read straight from the tile bytes by the layout
// bin_store.h describes, as the search reads them, so it checks ReadColumn rather
// than repeating it. Features from featureCount up to the end of the last tile
// read its unused nibbles.
inline int TileBin(const BinStore& store, int sample, int feature) {
  const std::uint8_t* tile = store.Tile(feature / BinStore::kTileFeatures);
  const std::uint8_t byte = tile[static_cast<std::size_t>(sample) * BinStore::kTileBytes +
                                 feature % BinStore::kTileFeatures / 2];
  return (byte >> (4 * (feature % 2))) & 0x0F;
}

inline std::vector<std::uint8_t> Column(const BinStore& store, int feature) {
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

// Cases print as their names in test names and messages.
inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
inline std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A test over every case, each with its own freshly made data set.
inline constexpr std::uint64_t kCaseSeed = 12345;

class BoostCaseTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { data_ = MakeDataset(GetParam(), kCaseSeed); }
  Dataset data_;
};

}  // namespace trainer
