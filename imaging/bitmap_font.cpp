#include "imaging/bitmap_font.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace trainer {

namespace {

// One row of three bits per glyph row, most significant bit leftmost.
struct Glyph {
  char c;
  std::uint8_t rows[kGlyphRows];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}},
};

}  // namespace

void DrawText(RgbPicture& picture, int left, int top, std::string_view text, int scale,
              Rgb colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                      [&](const Glyph& g) { return g.c == text[i]; });
    if (glyph == std::end(kGlyphs)) continue;
    for (int row = 0; row < kGlyphRows; ++row) {
      for (int column = 0; column < kGlyphColumns; ++column) {
        if (!(glyph->rows[row] & (4 >> column))) continue;
        const int x = left + (static_cast<int>(i) * kGlyphAdvance + column) * scale;
        const int y = top + row * scale;
        picture.Fill(x, y, x + scale - 1, y + scale - 1, colour);
      }
    }
  }
}

}  // namespace trainer
