#include "imaging/gray_image.h"

#include "common/whole_read.h"

namespace trainer {

std::string ReadGrayImage(const std::filesystem::path& path, GrayImage& image) {
  std::string bytes;
  if (const Status read = ReadWholeFile(path, bytes); !read.ok()) return read.message();
  std::string error;
  if (bytes.starts_with("P5")) {
    error = DecodePgm(bytes, image);
  } else if (bytes.starts_with("\x89PNG\r\n\x1a\n")) {
    error = DecodePng(bytes, image);
  } else if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
    error =
        "a Netpbm P" + std::string(1, bytes[1]) + " file; only binary greyscale PGM (P5) is read";
  } else {
    error = "neither a PGM (P5) nor a PNG file";
  }
  return error.empty() ? error : path.string() + ": " + error;
}

}  // namespace trainer
