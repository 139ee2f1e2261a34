// Synthetic label images for a training set whose two classes boosting can tell
// apart only gradually: positives carry a person-like layout (head, torso, legs)
// over a cluttered background; negatives are clutter, some with parts of that
// layout in them. The image of (seed, class, index) is the same on every platform
// and does not depend on which images were drawn before it.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"

// Labels 0 ... 255, pixel (x, y) at element y * kImageWidth + x.
using SceneImage = std::array<std::uint8_t, kPixelCount>;

// Precondition: index >= 0.
void DrawScene(std::uint64_t seed, bool positive, int index, SceneImage& image);
