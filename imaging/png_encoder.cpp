#include "imaging/png_encoder.h"

#include <csetjmp>
#include <vector>

#include "imaging/png_errors.h"

namespace trainer {

namespace {

void WriteToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* bytes = static_cast<std::string*>(png_get_io_ptr(png));
  bytes->append(reinterpret_cast<const char*>(data), length);
}

void Flush(png_structp) {}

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

}  // namespace

Status EncodePng(const RgbPicture& picture, std::string& bytes) {
  bytes.clear();
  PngErrorText error{""};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepPngErrorAndJump, IgnorePngWarning);
  if (png == nullptr) return Status::Failure("libpng could not start");
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_write_struct(png, info); }
  } release{&png, &info};
  if (info == nullptr) return Status::Failure("libpng could not start");
  png_set_write_fn(png, &bytes, WriteToMemory, Flush);
  std::vector<png_bytep> rows(picture.height());
  for (int y = 0; y < picture.height(); ++y) rows[y] = const_cast<png_bytep>(picture.Row(y));
  if (!Encode(png, info, picture.width(), picture.height(), rows.data())) {
    return Status::Failure(std::string("PNG encoding failed: ") + error.text);
  }
  return {};
}

}  // namespace trainer
