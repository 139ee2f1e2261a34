#include "imaging/gray_image.h"

#include <string>

#include "common/input_caps.h"
#include "common/whole_read.h"

namespace trainer {

Status CheckImageSize(std::string_view format, std::int64_t width, std::int64_t height) {
  // Neither side exceeds the cap, so the product cannot overflow.
  if (width <= kMaxImagePixels && height <= kMaxImagePixels && width * height <= kMaxImagePixels) {
    return {};
  }
  return Status::Failure("the " + std::string(format) + " header gives " + std::to_string(width) +
                         " x " + std::to_string(height) + " pixels, more than the " +
                         std::to_string(kMaxImagePixels) + " an image may have");
}

Status ReadGrayImage(const std::filesystem::path& path, GrayImage& image) {
  std::string bytes;
  if (Status read = ReadWholeFile(path, kImageFileCap, bytes); !read.ok()) return read;
  Status decoded;
  if (bytes.starts_with("P5")) {
    decoded = DecodePgm(bytes, image);
  } else if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    decoded = DecodePng(bytes, image);
  } else if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    decoded = Status::Failure("a Netpbm P" + std::string(1, bytes[1]) +
                              " file; only binary greyscale PGM (P5) is read");
  } else {
    decoded = Status::Failure("neither a PGM (P5) nor a PNG file");
  }
  if (decoded.ok()) return decoded;
  return Status::Failure(path.string() + ": " + decoded.message());
}

}  // namespace trainer
