#include "imaging/box.h"

#include <algorithm>

namespace trainer {

double IntersectionOverUnion(const Box& a, const Box& b) {
  const double areaA = a.width * a.height;
  const double areaB = b.width * b.height;
  if (areaA == 0 || areaB == 0) return 0;
  const double overlapWidth = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double overlapHeight = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  if (overlapWidth <= 0 || overlapHeight <= 0) return 0;
  const double intersection = overlapWidth * overlapHeight;
  return intersection / (areaA + areaB - intersection);
}

}  // namespace trainer
