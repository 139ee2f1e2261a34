#include "reference/region_image.h"

#include <vector>

namespace trainer {

LabelImage RegionImage(std::mt19937_64& random, int seedCount) {
  std::uniform_int_distribution<int> seedX(0, kImageWidth - 1);
  std::uniform_int_distribution<int> seedY(0, kImageHeight - 1);
  std::uniform_int_distribution<std::int32_t> label(0, 255);
  struct Seed {
    int x, y;
    std::int32_t label;
  };
  std::vector<Seed> seeds(seedCount);
  for (auto& seed : seeds) seed = {seedX(random), seedY(random), label(random)};
  LabelImage image;
  for (int y = 0; y < kImageHeight; ++y) {
    for (int x = 0; x < kImageWidth; ++x) {
      const Seed* nearest = &seeds[0];
      int nearestDistance = 1 << 30;
      for (const Seed& seed : seeds) {
        const int distance = (seed.x - x) * (seed.x - x) + (seed.y - y) * (seed.y - y);
        if (distance < nearestDistance) {
          nearest = &seed;
          nearestDistance = distance;
        }
      }
      image[y * kImageWidth + x] = nearest->label;
    }
  }
  return image;
}

}  // namespace trainer
