#include "detect/suppression.h"

#include <algorithm>

namespace trainer {

std::vector<Detection> SuppressNonMaxima(std::vector<Detection> detections, double maxOverlap) {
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
