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
// Precondition: no score is NaN.
std::vector<Detection> SuppressNonMaxima(std::vector<Detection> detections, double maxOverlap);

}  // namespace trainer
