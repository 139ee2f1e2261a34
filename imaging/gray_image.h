// 8-bit single-channel images read from PGM (P5) or PNG files, each pixel's
// value a label. Anything else (colour, alpha, other depths, damaged files) is
// refused with a message rather than converted, since converting would change labels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // row after row, pixel (x, y) at y * width + x
};

// Chooses the decoder by the file's first bytes. Returns an empty string, or the
// reason the file is refused, prefixed by its path.
[[nodiscard]] std::string ReadGrayImage(const std::filesystem::path& path, GrayImage& image);

// Binary PGM with a maximum value of at most 255, a single image, no trailing bytes.
[[nodiscard]] std::string DecodePgm(std::string_view bytes, GrayImage& image);

// PNG of bit depth 8, greyscale or palette (the palette index is the label).
[[nodiscard]] std::string DecodePng(std::string_view bytes, GrayImage& image);

}  // namespace trainer
