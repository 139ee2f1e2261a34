// Binary PGM files of label images, which the PGM decoder reads back as they were.
#pragma once

#include <string>

#include "imaging/gray_image.h"

namespace trainer {

// The image as a P5 file: "P5\n<width> <height>\n255\n", then the pixels row
// after row, one byte each.
std::string EncodePgm(const GrayImage& image);

}  // namespace trainer
