#include "detect/resample.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace trainer {

int ResampledLength(int length, double factor) {
  return static_cast<int>(std::floor(length * factor));
}

namespace {

// The source index under the centre of each output index.
std::vector<int> SourceIndices(int sourceLength, int length, double factor) {
  std::vector<int> sources(length);
  for (int i = 0; i < length; ++i) {
    const int source = static_cast<int>(std::floor((i + 0.5) / factor));
    sources[i] = std::min(sourceLength - 1, source);
  }
  return sources;
}

}  // namespace

GrayImage ResampleNearest(GrayView scene, double factor) {
  GrayImage image;
  image.width = ResampledLength(scene.width, factor);
  image.height = ResampledLength(scene.height, factor);
  if (image.width <= 0 || image.height <= 0) return GrayImage{};
  const std::vector<int> columns = SourceIndices(scene.width, image.width, factor);
  const std::vector<int> rows = SourceIndices(scene.height, image.height, factor);
  image.pixels.resize(std::size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* source = scene.pixels + std::size_t(rows[y]) * scene.width;
    std::uint8_t* target = image.pixels.data() + std::size_t(y) * image.width;
    for (int x = 0; x < image.width; ++x) target[x] = source[columns[x]];
  }
  return image;
}

}  // namespace trainer
