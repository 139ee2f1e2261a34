// Synthetic label images for a training set whose two classes boosting can tell
// apart only gradually: positives carry a person-like layout (head, torso, legs)
// over a cluttered background; negatives are clutter, some with parts of that
// layout in them. The image of (seed, class, index) is the same on every platform
// and does not depend on which images were drawn before it.
//
// The pieces are also drawn on their own, onto label images of any size, so that
// larger scenes can be composed of them.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"
#include "samples/scene_random.h"

namespace trainer {

// Labels 0 ... 255, pixel (x, y) at element y * kImageWidth + x.
using SceneImage = std::array<std::uint8_t, kPixelCount>;

// Precondition: index >= 0.
void DrawScene(std::uint64_t seed, bool positive, int index, SceneImage& image);

// A label image to draw on; drawing is clipped to it. The pieces are laid out as
// in a 64 x 128 window at the canvas's top-left corner.
struct LabelCanvas {
  std::uint8_t* pixels = nullptr;  // width * height labels, pixel (x, y) at y * width + x
  int width = 0;
  int height = 0;
  bool* drawn = nullptr;  // when set, parallel to pixels: every pixel drawn is marked true
};

// The clutter shapes of a sample's background (3 to 9 of them).
void DrawClutter(SceneRandom& random, const LabelCanvas& canvas);

// The parts of the person layout that a negative sample may show, now and then
// a whole person off the window's centre; without wholePerson that one is left
// out, for scenes in which every whole person must be a known one.
void DrawDecoys(SceneRandom& random, const LabelCanvas& canvas, bool wholePerson = true);

// The person layout of a positive sample, with its chance of a clutter shape over it.
void DrawPersonLayout(SceneRandom& random, const LabelCanvas& canvas);

// The samples' pixel noise over the whole canvas: each pixel, row by row, has a
// 4 % chance of a random label.
void AddPixelNoise(SceneRandom& random, const LabelCanvas& canvas);

}  // namespace trainer
