#include <algorithm>
#include <string>

#include "common/input_caps.h"
#include "imaging/gray_image.h"

namespace trainer {

namespace {

// The header's white space and comments ("#" to the end of the line) before a field.
void SkipSeparators(std::string_view bytes, std::size_t& at) {
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '#') {
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++at;
    } else {
      return;
    }
  }
}

bool ReadField(std::string_view bytes, std::size_t& at, long long& value) {
  SkipSeparators(bytes, at);
  const std::size_t start = at;
  value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 9) {
    value = value * 10 + (bytes[at] - '0');
    ++at;
  }
  return at > start && (at >= bytes.size() || !(bytes[at] >= '0' && bytes[at] <= '9'));
}

}  // namespace

Status DecodePgm(std::string_view bytes, GrayImage& image) {
  std::size_t at = 2;
  long long width = 0;
  long long height = 0;
  long long maxValue = 0;
  if (!ReadField(bytes, at, width) || !ReadField(bytes, at, height) ||
      !ReadField(bytes, at, maxValue)) {
    return Status::Failure(
        "the PGM header is damaged or cut short (expected width, height and maximum value)");
  }
  if (width < 1 || height < 1) return Status::Failure("the PGM header gives an empty image");
  if (Status checked = CheckImageSize("PGM", width, height); !checked.ok()) return checked;
  if (maxValue < 1 || maxValue > 65535) {
    return Status::Failure("the PGM maximum value " + std::to_string(maxValue) +
                           " is outside 1 ... 65535");
  }
  if (maxValue > 255) {
    return Status::Failure("a 16-bit PGM (maximum value " + std::to_string(maxValue) +
                           "); only 8-bit images are read");
  }
  // Exactly one white-space byte separates the header from the raster.
  if (at >= bytes.size()) return Status::Failure("the PGM file ends after its header");
  ++at;
  const long long needed = width * height;
  const long long present = static_cast<long long>(bytes.size() - at);
  if (present < needed) {
    return Status::Failure("the PGM raster is truncated: " + std::to_string(present) + " of " +
                           std::to_string(needed) + " bytes");
  }
  if (present > needed) {
    return Status::Failure("the PGM file has " + std::to_string(present - needed) +
                           " bytes after its raster; one image per file is read");
  }
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.assign(bytes.begin() + at, bytes.end());
  // Found by a reduction first, which compiles to vector code; no 8-bit value
  // lies above 255.
  std::uint8_t highest = 0;
  for (const std::uint8_t pixel : image.pixels) highest = std::max(highest, pixel);
  if (highest <= maxValue) return {};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (image.pixels[i] > maxValue) {
      return Status::Failure("pixel (" + std::to_string(i % width) + ", " +
                             std::to_string(i / width) + ") is " + std::to_string(image.pixels[i]) +
                             ", above the maximum value " + std::to_string(maxValue));
    }
  }
  return {};
}

}  // namespace trainer
