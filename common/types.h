// Value types of a window that more than one stage reads: the sample reader
// fills a label image and the features read it.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"

namespace trainer {

// Pixel (x, y) is element y * kImageWidth + x.
using LabelImage = std::array<std::int32_t, kPixelCount>;

// Shares of a block's pixels in each label bin.
using BlockHistogram = std::array<double, kLabelBins>;

}  // namespace trainer
