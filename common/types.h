// Value types shared by the driver, the feature extractor and the booster.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"

namespace trainer {

// Pixel (x, y) is element y * kImageWidth + x.
using LabelImage = std::array<std::int32_t, kPixelCount>;

// Shares of a block's pixels in each label bin.
using BlockHistogram = std::array<double, kLabelBins>;

// One bin of a class histogram, negative class first in memory; the LUT files
// list the positive class first.
struct BinPair {
  double neg;
  double pos;
};

// Smoothed, per-class normalised weighted histograms of one feature's bins.
struct ClassHistogram {
  std::array<BinPair, kFeatureBins> bins;
};

// A round's stored copy of the chosen feature's class histogram.
using LookupTable = ClassHistogram;

// The sizes of one training run, fixed when the trainer is built.
struct TrainingSizes {
  int positiveCount;
  int negativeCount;
  int rounds;

  int sampleCount() const { return positiveCount + negativeCount; }
};

// A contiguous range of features; starts on a tile boundary when split.
struct FeatureRange {
  int first;
  int count;
};

struct WeakChoice {
  std::int32_t feature;
  double criterion;
};

}  // namespace trainer
