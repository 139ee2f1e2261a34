#include "imaging/pgm_encoder.h"

namespace trainer {

std::string EncodePgm(const GrayImage& image) {
  std::string bytes =
      "P5\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  bytes.append(image.pixels.begin(), image.pixels.end());
  return bytes;
}

}  // namespace trainer
