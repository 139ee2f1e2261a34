#include "detect/detection_quality.h"

#include <algorithm>
#include <numeric>
#include <vector>

DetectionQuality EvaluateDetections(std::span<const Detection> detections,
                                    std::span<const Box> truth, double minOverlap) {
  DetectionQuality quality;
  quality.truthCount = static_cast<int>(truth.size());
  quality.detectionCount = static_cast<int>(detections.size());

  std::vector<std::size_t> order(detections.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return detections[a].score > detections[b].score;
  });

  // Precision after each detection of the ranking, and whether it raised the recall.
  std::vector<double> precisions;
  std::vector<bool> hits;
  std::vector<bool> matched(truth.size(), false);
  for (const std::size_t d : order) {
    double best = -1;
    std::size_t bestTruth = truth.size();
    for (std::size_t t = 0; t < truth.size(); ++t) {
      if (matched[t]) continue;
      const double overlap = IntersectionOverUnion(detections[d].box, truth[t]);
      if (overlap >= minOverlap && overlap > best) {
        best = overlap;
        bestTruth = t;
      }
    }
    const bool hit = bestTruth < truth.size();
    if (hit) {
      matched[bestTruth] = true;
      ++quality.truePositives;
    } else {
      ++quality.falsePositives;
    }
    hits.push_back(hit);
    precisions.push_back(static_cast<double>(quality.truePositives) /
                         static_cast<double>(precisions.size() + 1));
  }

  if (quality.detectionCount > 0) {
    quality.precision = static_cast<double>(quality.truePositives) / quality.detectionCount;
  }
  if (quality.truthCount == 0) return quality;
  quality.recall = static_cast<double>(quality.truePositives) / quality.truthCount;

  // Interpolation: from the end, the greatest precision at this rank or later.
  for (std::size_t i = precisions.size(); i-- > 1;) {
    precisions[i - 1] = std::max(precisions[i - 1], precisions[i]);
  }
  // Every hit raises the recall by one truth box's share.
  const double step = 1.0 / quality.truthCount;
  for (std::size_t i = 0; i < precisions.size(); ++i) {
    if (hits[i]) quality.averagePrecision += step * precisions[i];
  }
  return quality;
}
