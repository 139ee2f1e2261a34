// 8-bit single-channel images read from PGM (P5) or PNG files, each pixel's
// value a label. Anything else (colour, alpha, other depths, damaged files) is
// refused with a message rather than converted, since converting would change labels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

// A label image read in place, laid out as GrayImage's pixels; whoever makes
// one keeps the pixels alive and unchanged while it is read.
struct GrayView {
  int width = 0;
  int height = 0;
  const std::uint8_t* pixels = nullptr;  // width * height of them
};

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row after row, pixel (x, y) at y * width + x

  // Implicit, so that an image is passed where a view is read; the view lasts
  // only as long as the image is neither destroyed nor resized.
  operator GrayView() const { return {width, height, pixels.data()}; }
};

// Refuses an image of more than kMaxImagePixels (common/input_caps.h) pixels,
// before any buffer is made for them: "the <format> header gives W x H pixels,
// more than the 268435456 an image may have". Precondition: width, height >= 1.
Status CheckImageSize(std::string_view format, std::int64_t width, std::int64_t height);

// Chooses the decoder by the file's first bytes. A failure names the path and
// the reason the file is refused.
Status ReadGrayImage(const std::filesystem::path& path, GrayImage& image);

// Binary PGM with a maximum value of at most 255, a single image, no trailing
// bytes; the size is checked before the pixels are. A failure says what is
// wrong with the bytes, for the caller to put after the file's name.
Status DecodePgm(std::string_view bytes, GrayImage& image);

// PNG of bit depth 8, greyscale or palette (the palette index is the label), a
// single image, no bytes after its IEND chunk. A failure is worded as DecodePgm's.
Status DecodePng(std::string_view bytes, GrayImage& image);

}  // namespace trainer
