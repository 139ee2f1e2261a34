// Segmentation maps whose pixels are class numbers rather than labels: class c
// becomes a label in label bin c, so that each class keeps a bin of its own
// (taken as labels, classes 0 ... 5 would all fall in bin 0). And which label
// bins the pixels of windows use, to warn about sets that use few of them.
#pragma once

#include <bitset>
#include <vector>

#include "common/constants.h"
#include "common/status.h"
#include "imaging/gray_image.h"
#include "samples/window_grid.h"

namespace trainer {

// The class numbers that have a bin of their own: 0 ... kLabelBins - 1.
inline constexpr int kHighestClass = kLabelBins - 1;

// round(c * 255 / 24), the label nearest the middle of bin c.
// Precondition: 0 <= c <= kHighestClass.
constexpr int ClassLabel(int c) {
  return (c * 255 + (kLabelBins - 1) / 2) / (kLabelBins - 1);
}

// Replaces every pixel's class number by its ClassLabel. A pixel above
// kHighestClass fails, naming its place and value, with the image unchanged.
Status ClassesToLabels(GrayImage& image);

// Adds the labels of the windows' pixels to `labels` (bit v for label v).
void AddWindowLabels(const GrayImage& image, const std::vector<WindowOrigin>& origins,
                     std::bitset<256>& labels);

// How many of the label bins the labels fall in.
int LabelBinsUsed(const std::bitset<256>& labels);

}  // namespace trainer
