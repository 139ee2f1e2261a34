#include "samples/label_classes.h"

#include <string>

#include "features/label_bin.h"

namespace trainer {

namespace {

constexpr bool EveryClassInItsBin() {
  for (int c = 0; c <= kHighestClass; ++c) {
    if (LabelBinRule(ClassLabel(c)) != c) return false;
  }
  return true;
}
static_assert(EveryClassInItsBin());
static_assert(ClassLabel(kHighestClass) == 255);

}  // namespace

Status ClassesToLabels(GrayImage& image) {
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (image.pixels[i] > kHighestClass) {
      const int x = static_cast<int>(i % image.width), y = static_cast<int>(i / image.width);
      return Status::Failure("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                             ") holds class " + std::to_string(image.pixels[i]) +
                             "; only classes 0 ... " + std::to_string(kHighestClass) +
                             " have label bins of their own");
    }
  }
  for (std::uint8_t& pixel : image.pixels) pixel = static_cast<std::uint8_t>(ClassLabel(pixel));
  return {};
}

void AddWindowLabels(const GrayImage& image, const std::vector<WindowOrigin>& origins,
                     std::bitset<256>& labels) {
  for (const WindowOrigin& origin : origins) {
    for (int y = origin.y; y < origin.y + kImageHeight; ++y) {
      for (int x = origin.x; x < origin.x + kImageWidth; ++x) {
        labels.set(image.pixels[static_cast<std::size_t>(y) * image.width + x]);
      }
    }
  }
}

int LabelBinsUsed(const std::bitset<256>& labels) {
  std::bitset<kLabelBins> bins;
  for (int label = 0; label < 256; ++label) {
    if (labels.test(label)) bins.set(LabelBinRule(label));
  }
  return static_cast<int>(bins.count());
}

}  // namespace trainer
