// The sample-file text of one 64 x 128 window, the one writer of the format:
// "x y label\n" for all 8192 pixels, row after row, so that the file defines its
// window whatever files were read before it.
#pragma once

#include <charconv>
#include <string>

#include "common/constants.h"

namespace trainer {

// Replaces text with the window whose pixel (x, y) has label labelAt(x, y).
// Precondition: every label lies in -9999999 ... 99999999 (it fits 8 characters).
template <typename LabelAt>
void FormatSampleText(LabelAt labelAt, std::string& text) {
  text.clear();
  text.reserve(kPixelCount * 12);
  char number[8];
  const auto append = [&](int value, char after) {
    text.append(number, std::to_chars(number, number + sizeof number, value).ptr);
    text += after;
  };
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      append(x, ' ');
      append(y, ' ');
      append(labelAt(x, y), '\n');
    }
  }
}

}  // namespace trainer
