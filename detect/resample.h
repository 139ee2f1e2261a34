// Nearest-neighbour resampling of a label scene by a factor, which keeps every
// label a label. The resampled image is floor(W * f) x floor(H * f) pixels, and
// its pixel (x, y) is the scene's pixel (min(W - 1, floor((x + 0.5) / f)),
// min(H - 1, floor((y + 0.5) / f))), all in double precision: each output pixel
// takes the scene pixel under its centre.
#pragma once

#include "imaging/gray_image.h"

namespace trainer {

// floor(length * factor). Precondition: factor > 0 and finite.
int ResampledLength(int length, double factor);

// Precondition: factor > 0 and finite; the result may be empty (0 x 0 pixels).
GrayImage ResampleNearest(GrayView scene, double factor);

}  // namespace trainer
