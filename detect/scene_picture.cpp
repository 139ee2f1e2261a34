#include "detect/scene_picture.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include "common/atomic_file.h"

namespace trainer {

Rgb LabelColour(std::uint8_t label) {
  // Hues a golden angle apart, two brightness levels alternating.
  const double hue = std::fmod(label * 137.50776405, 360.0) / 60.0;
  const double value = label % 2 == 0 ? 0.75 : 0.55;
  const double chroma = value * 0.5;
  const double second = chroma * (1 - std::fabs(std::fmod(hue, 2.0) - 1));
  const double low = value - chroma;
  double r = low, g = low, b = low;
  switch (static_cast<int>(hue)) {
    case 0:
      r += chroma, g += second;
      break;
    case 1:
      r += second, g += chroma;
      break;
    case 2:
      g += chroma, b += second;
      break;
    case 3:
      g += second, b += chroma;
      break;
    case 4:
      r += second, b += chroma;
      break;
    default:
      r += chroma, b += second;
      break;
  }
  const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
  return {channel(r), channel(g), channel(b)};
}

namespace {

class Picture {
 public:
  Picture(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {}

  void Set(int x, int y, Rgb colour) {
    if (x >= 0 && x < width_ && y >= 0 && y < height_) pixels_[Index(x, y)] = colour;
  }

  // Inclusive corners, clipped.
  void Fill(int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = std::max(y0, 0); y <= std::min(y1, height_ - 1); ++y) {
      for (int x = std::max(x0, 0); x <= std::min(x1, width_ - 1); ++x) {
        pixels_[Index(x, y)] = colour;
      }
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::uint8_t* Row(int y) const {
    return reinterpret_cast<const std::uint8_t*>(pixels_.data() + Index(0, y));
  }

 private:
  std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }

  int width_;
  int height_;
  std::vector<Rgb> pixels_;
};

static_assert(sizeof(Rgb) == 3, "picture rows are handed to libpng as packed RGB bytes");

struct PixelBox {
  int x0, y0, x1, y1;  // inclusive
};

PixelBox ToPixels(const Box& box) {
  const auto x0 = static_cast<int>(std::lround(box.x));
  const auto y0 = static_cast<int>(std::lround(box.y));
  return {x0, y0, static_cast<int>(std::lround(box.x + box.width)) - 1,
          static_cast<int>(std::lround(box.y + box.height)) - 1};
}

void DrawOutline(Picture& picture, const Box& box, Rgb colour) {
  const PixelBox p = ToPixels(box);
  if (p.x1 < p.x0 || p.y1 < p.y0) return;
  const int w = kOutlineWidth - 1;
  picture.Fill(p.x0, p.y0, p.x1, std::min(p.y0 + w, p.y1), colour);
  picture.Fill(p.x0, std::max(p.y1 - w, p.y0), p.x1, p.y1, colour);
  picture.Fill(p.x0, p.y0, std::min(p.x0 + w, p.x1), p.y1, colour);
  picture.Fill(std::max(p.x1 - w, p.x0), p.y0, p.x1, p.y1, colour);
}

// 3 x 5 glyphs, one row of three bits each, most significant bit leftmost.
struct Glyph {
  char c;
  std::uint8_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
};
constexpr int kTextScale = 2;             // picture pixels per glyph pixel
constexpr int kAdvance = 4 * kTextScale;  // glyph and one column of space

// The score in the detection colour on a black strip, inside the box's outline.
void DrawScore(Picture& picture, const Box& box, double score) {
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%.2f", score);
  const PixelBox p = ToPixels(box);
  const int left = p.x0 + kOutlineWidth + 1;
  const int top = p.y0 + kOutlineWidth + 1;
  picture.Fill(left - 1, top - 1, left + length * kAdvance - 1, top + 5 * kTextScale, Rgb{0, 0, 0});
  for (int i = 0; i < length; ++i) {
    const Glyph* glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                      [&](const Glyph& g) { return g.c == text[i]; });
    if (glyph == std::end(kGlyphs)) continue;
    for (int row = 0; row < 5; ++row) {
      for (int column = 0; column < 3; ++column) {
        if (!(glyph->rows[row] & (4 >> column))) continue;
        const int x = left + i * kAdvance + column * kTextScale;
        const int y = top + row * kTextScale;
        picture.Fill(x, y, x + kTextScale - 1, y + kTextScale - 1, kDetectionColour);
      }
    }
  }
}

// libpng reports errors by longjmp, so the functions it may jump out of hold
// only plain data and the jump lands in a frame with nothing to destroy.
struct PngSink {
  std::string* bytes;
  char error[200];
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->append(reinterpret_cast<const char*>(data), length);
}

void Flush(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message);
  std::longjmp(png_jmpbuf(png), 1);
}

void OnWarning(png_structp, png_const_charp) {}

bool Encode(png_structp png, png_infop info, int width, int height, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The label noise compresses poorly at any level; the fastest one costs about a
  // fifth more bytes than the default and half the time.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Returns "" or what libpng reported.
std::string EncodePng(const Picture& picture, std::string& bytes) {
  PngSink sink{&bytes, ""};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, OnError, OnWarning);
  if (png == nullptr) return "libpng could not start";
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_write_struct(png, info); }
  } release{&png, &info};
  if (info == nullptr) return "libpng could not start";
  png_set_write_fn(png, &sink, WriteToMemory, Flush);
  std::vector<png_bytep> rows(picture.height());
  for (int y = 0; y < picture.height(); ++y) rows[y] = const_cast<png_bytep>(picture.Row(y));
  if (!Encode(png, info, picture.width(), picture.height(), rows.data())) {
    return std::string("PNG encoding failed: ") + sink.error;
  }
  return {};
}

}  // namespace

std::string WriteScenePicture(const std::filesystem::path& path, const GrayImage& scene,
                              std::span<const Detection> detections, std::span<const Box> truth) {
  std::array<Rgb, 256> palette;
  for (int label = 0; label < 256; ++label) {
    palette[label] = LabelColour(static_cast<std::uint8_t>(label));
  }
  Picture picture(scene.width, scene.height);
  for (int y = 0; y < scene.height; ++y) {
    for (int x = 0; x < scene.width; ++x) {
      picture.Set(x, y, palette[scene.pixels[static_cast<std::size_t>(y) * scene.width + x]]);
    }
  }
  for (const Box& box : truth) DrawOutline(picture, box, kTruthColour);
  for (const Detection& detection : detections) {
    DrawOutline(picture, detection.box, kDetectionColour);
  }
  for (const Detection& detection : detections) DrawScore(picture, detection.box, detection.score);
  std::string bytes;
  if (std::string error = EncodePng(picture, bytes); !error.empty()) {
    return path.string() + ": " + error;
  }
  return WriteFileAtomically(path, bytes);
}

}  // namespace trainer
