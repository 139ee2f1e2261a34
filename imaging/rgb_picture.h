// An 8-bit RGB picture to draw on, row after row of packed R, G, B bytes: the
// layout the PNG encoder hands to libpng.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trainer {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

static_assert(sizeof(Rgb) == 3, "a picture row is packed RGB bytes");

// Every pixel starts black. Drawing outside the picture is clipped.
class RgbPicture {
 public:
  // Precondition: width >= 0, height >= 0.
  RgbPicture(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  void Set(int x, int y, Rgb colour) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[Index(x, y)] = colour;
  }

  // The rectangle of inclusive corners (x0, y0) and (x1, y1).
  void Fill(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y) {
      for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) {
        pixels_[Index(x, y)] = colour;
      }
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  // Precondition: 0 <= y < height().
  const std::uint8_t* Row(int y) const {
    return reinterpret_cast<const std::uint8_t*>(pixels_.data() + Index(0, y));
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

}  // namespace trainer
