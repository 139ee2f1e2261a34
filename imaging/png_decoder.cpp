#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/gray_image.h"
#include "imaging/png_errors.h"

namespace trainer {

namespace {

// Plain data only, since libpng may jump out of the function that reads it.
struct PngSource {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (length > source->size - source->at) png_error(png, "the PNG file is truncated");
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

bool ReadHeader(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return true;
}

bool ReadPixels(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Status DecodePng(std::string_view bytes, GrayImage& image) {
  PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
  PngErrorText error{""};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, KeepPngErrorAndJump, IgnorePngWarning);
  if (png == nullptr) return Status::Failure("libpng could not start");
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_read_struct(png, info, nullptr); }
  } release{&png, &info};
  if (info == nullptr) return Status::Failure("libpng could not start");
  png_set_read_fn(png, &source, ReadFromMemory);
  if (!ReadHeader(png, info)) {
    return Status::Failure(std::string("the PNG file is damaged: ") + error.text);
  }

  const int depth = png_get_bit_depth(png, info);
  const int colorType = png_get_color_type(png, info);
  if (colorType != PNG_COLOR_TYPE_GRAY && colorType != PNG_COLOR_TYPE_PALETTE) {
    const bool alpha = colorType & PNG_COLOR_MASK_ALPHA;
    const bool color = colorType & PNG_COLOR_MASK_COLOR;
    return Status::Failure(std::string("a ") + (color ? "colour" : "greyscale") +
                           (alpha ? " + alpha" : "") +
                           " PNG; only single-channel images (greyscale or palette) hold labels");
  }
  if (depth != 8) {
    return Status::Failure("a PNG of bit depth " + std::to_string(depth) +
                           "; only 8-bit images are read");
  }
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y)
    rows[y] = image.pixels.data() + std::size_t(y) * image.width;
  if (!ReadPixels(png, rows.data())) {
    return Status::Failure(std::string("the PNG file is damaged: ") + error.text);
  }
  return {};
}

}  // namespace trainer
