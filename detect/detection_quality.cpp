#include "detect/detection_quality.h"

#include <algorithm>
#include <vector>

namespace trainer {

DetectionQuality EvaluateDetections(std::span<const Detection> detections,
                                    std::span<const Box> truth, double minOverlap) {
  const SceneDetections scene{detections, truth};
  return EvaluateDetections(std::span(&scene, 1), minOverlap);
}

namespace {

struct Ranked {
  const Detection* detection;
  std::size_t scene;
};

// The not yet matched box of the scene with the greatest overlap of at least
// minOverlap (the earlier one on a tie), or truth.size() when there is none.
std::size_t BestMatch(const Box& box, std::span<const Box> truth, const std::vector<bool>& matched,
                      double minOverlap) {
  double best = -1;
  std::size_t bestTruth = truth.size();
  for (std::size_t t = 0; t < truth.size(); ++t) {
    if (matched[t]) continue;
    const double overlap = IntersectionOverUnion(box, truth[t]);
    if (overlap >= minOverlap && overlap > best) {
      best = overlap;
      bestTruth = t;
    }
  }
  return bestTruth;
}

}  // namespace

DetectionQuality EvaluateDetections(std::span<const SceneDetections> scenes, double minOverlap) {
  DetectionQuality quality;
  std::vector<Ranked> ranking;
  std::vector<std::vector<bool>> matched(scenes.size());
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    quality.truthCount += static_cast<int>(scenes[s].truth.size());
    matched[s].assign(scenes[s].truth.size(), false);
    for (const Detection& detection : scenes[s].detections) ranking.push_back({&detection, s});
  }
  quality.detectionCount = static_cast<int>(ranking.size());
  std::stable_sort(ranking.begin(), ranking.end(), [](const Ranked& a, const Ranked& b) {
    return a.detection->score > b.detection->score;
  });

  // Precision after each detection of the ranking, and whether it raised the recall.
  std::vector<double> precisions;
  std::vector<bool> hits;
  for (const Ranked& ranked : ranking) {
    const std::span<const Box> truth = scenes[ranked.scene].truth;
    std::vector<bool>& taken = matched[ranked.scene];
    const std::size_t match = BestMatch(ranked.detection->box, truth, taken, minOverlap);
    const bool hit = match < truth.size();
    if (hit) {
      taken[match] = true;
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

}  // namespace trainer
