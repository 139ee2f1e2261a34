// Cutting 64 x 128 windows out of an image and writing them as sample text.
#pragma once

#include <string>
#include <vector>

#include "common/status.h"
#include "imaging/gray_image.h"

namespace trainer {

struct WindowOrigin {
  int x;
  int y;
};

// stride 0: the image must be exactly one window. stride >= 1: a grid of windows
// at x = 0, stride, ... and y = 0, stride, ... that lie wholly inside the image,
// row after row. A failure says why the image has no such windows, for the caller
// to put after the image's name.
Status WindowOrigins(const GrayImage& image, int stride, std::vector<WindowOrigin>& origins);

// The window in the sample-file format: "x y label\n" for all 8192 pixels, row
// after row, so the file defines its window whatever files were read before it.
std::string SampleText(const GrayImage& image, WindowOrigin origin);

}  // namespace trainer
