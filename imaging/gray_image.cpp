#include "imaging/gray_image.h"

#include <string>

#include "common/whole_read.h"

namespace trainer {

Status ReadGrayImage(const std::filesystem::path& path, GrayImage& image) {
  std::string bytes;
  if (Status read = ReadWholeFile(path, bytes); !read.ok()) return read;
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
