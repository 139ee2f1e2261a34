// What the PNG decoder and encoder share of libpng: it reports an error by
// calling back and expecting a longjmp out of the call, so the functions it may
// jump out of hold only plain data (such as this text) and each jump lands in a
// frame with nothing to destroy.
#pragma once

#include <png.h>

namespace trainer {

// libpng's message of the error that stopped it.
struct PngErrorText {
  char text[200];
};

// The error callback of png_create_read_struct and png_create_write_struct,
// whose error pointer must be a PngErrorText: keeps the message and jumps to
// png_jmpbuf(png).
[[noreturn]] void KeepPngErrorAndJump(png_structp png, png_const_charp message);

// The warning callback: warnings change nothing that is read or written.
void IgnorePngWarning(png_structp png, png_const_charp message);

}  // namespace trainer
