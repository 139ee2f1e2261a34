#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "common/input_caps.h"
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

// Up to the first image data: the header and the chunks before it.
bool ReadInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

// Sets up the rows' reading, which allocates row buffers: only for an image whose
// size has been checked.
bool StartRows(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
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
  // No side of an image within the pixel cap is longer than the cap, so libpng
  // refuses any longer one in the header already; the size check below words
  // the refusal of the rest.
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImagePixels),
                      static_cast<png_uint_32>(kMaxImagePixels));
  if (!ReadInfo(png, info)) {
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
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  if (Status checked = CheckImageSize("PNG", width, height); !checked.ok()) return checked;
  if (!StartRows(png, info)) {
    return Status::Failure(std::string("the PNG file is damaged: ") + error.text);
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  std::vector<png_bytep> rows(image.height);
  for (int y = 0; y < image.height; ++y)
    rows[y] = image.pixels.data() + std::size_t(y) * image.width;
  if (!ReadPixels(png, rows.data())) {
    return Status::Failure(std::string("the PNG file is damaged: ") + error.text);
  }
  if (source.at < source.size) {
    return Status::Failure("the PNG file has " + std::to_string(source.size - source.at) +
                           " bytes after its IEND chunk; one image per file is read");
  }
  return {};
}

}  // namespace trainer
