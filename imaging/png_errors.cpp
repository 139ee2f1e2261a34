#include "imaging/png_errors.h"

#include <csetjmp>
#include <cstdio>

namespace trainer {

void KeepPngErrorAndJump(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  std::longjmp(png_jmpbuf(png), 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

}  // namespace trainer
