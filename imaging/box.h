// An axis-aligned box in an image's pixels: a true box of a scene, a detection's
// window, an outline drawn in a picture.
#pragma once

namespace trainer {

// Top-left corner (x, y), origin at the image's top-left pixel, y downwards.
// Precondition wherever a box is used: width >= 0 and height >= 0.
struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Area of the intersection over area of the union; 0 when either area is 0.
double IntersectionOverUnion(const Box& a, const Box& b);

}  // namespace trainer
