// Greedy non-maximum suppression: of several overlapping detections of one
// object, only the best scoring one is reported.
#pragma once

#include <vector>

#include "detect/detection.h"

namespace trainer {

// Takes the detections by descending score (equal scores in their given order)
// and keeps each one unless its intersection over union with a detection kept
// before it is greater than maxOverlap. Returns the kept detections, whole, in
// that order.
//
// The kept detections are indexed by size and position, so that each one is
// compared only with the kept ones its overlap could exceed maxOverlap with:
// O(n log n) for the boxes a detector reports (each compared with a bounded
// number of kept boxes when 0 <= maxOverlap <= 1), the same result as comparing
// with every kept one. Boxes far outside that (sides under 2^-400 or over 2^400,
// a corner more than 2^20 sides from the origin, a side that x + width loses)
// are compared with every kept box, as is every box for a maxOverlap outside
// 0 ... 1.
// Precondition: no score is NaN.
std::vector<Detection> SuppressNonMaxima(std::vector<Detection> detections, double maxOverlap);

}  // namespace trainer
