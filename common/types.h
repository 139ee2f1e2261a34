// Value types of a window that more than one stage reads (the sample reader
// fills a label image and the features read it), and the training run's sizes.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"

namespace trainer {

// Pixel (x, y) is element y * kImageWidth + x.
using LabelImage = std::array<std::int32_t, kPixelCount>;

// Shares of a block's pixels in each label bin.
using BlockHistogram = std::array<double, kLabelBins>;

// The sizes of one training run, fixed when the trainer is built.
struct TrainingSizes {
  int positiveCount;
  int negativeCount;
  int rounds;

  int sampleCount() const { return positiveCount + negativeCount; }
};

}  // namespace trainer
