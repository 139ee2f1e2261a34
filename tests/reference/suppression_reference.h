// Greedy non-maximum suppression written plainly: every candidate compared with
// every detection kept before it.
#pragma once

#include <algorithm>
#include <vector>

#include "detect/detection.h"

namespace trainer {

inline std::vector<Detection> SuppressNonMaximaPlainly(std::vector<Detection> detections,
                                                       double maxOverlap) {
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  std::vector<Detection> kept;
  for (const Detection& candidate : detections) {
    const bool covered = std::any_of(kept.begin(), kept.end(), [&](const Detection& k) {
      return IntersectionOverUnion(candidate.box, k.box) > maxOverlap;
    });
    if (!covered) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace trainer
