#include "samples/window_grid.h"

#include "common/constants.h"
#include "samples/sample_text.h"

namespace trainer {

Status WindowOrigins(const GrayImage& image, int stride, std::vector<WindowOrigin>& origins) {
  origins.clear();
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height);
  if (stride == 0) {
    if (image.width != kImageWidth || image.height != kImageHeight) {
      return Status::Failure("the image is " + size +
                             ", not one 64 x 128 window (cut a grid with --stride)");
    }
    origins.push_back({0, 0});
    return {};
  }
  if (image.width < kImageWidth || image.height < kImageHeight) {
    return Status::Failure("the image is " + size + ", smaller than one 64 x 128 window");
  }
  for (int y = 0; y + kImageHeight <= image.height; y += stride) {
    for (int x = 0; x + kImageWidth <= image.width; x += stride) origins.push_back({x, y});
  }
  return {};
}

std::string SampleText(const GrayImage& image, WindowOrigin origin) {
  std::string text;
  FormatSampleText(
      [&](int x, int y) {
        return int{image.pixels[std::size_t(origin.y + y) * image.width + origin.x + x]};
      },
      text);
  return text;
}

}  // namespace trainer
