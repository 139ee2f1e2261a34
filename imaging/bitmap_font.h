// A bitmap font of 3 x 5 glyphs for the digits, '-' and '.', enough to write a
// number ("%.2f") into a picture, each glyph pixel drawn as scale x scale
// picture pixels.
#pragma once

#include <string_view>

#include "imaging/rgb_picture.h"

namespace trainer {

inline constexpr int kGlyphColumns = 3;
inline constexpr int kGlyphRows = 5;
// Glyph columns from one character's left edge to the next one's: the glyph and
// one column of space.
inline constexpr int kGlyphAdvance = kGlyphColumns + 1;

// Draws the glyph pixels of text in colour, the first character's top-left at
// (left, top), leaving the rest of each character's cell as it was; a character
// without a glyph leaves its cell as it was. Precondition: scale >= 1.
void DrawText(RgbPicture& picture, int left, int top, std::string_view text, int scale, Rgb colour);

}  // namespace trainer
