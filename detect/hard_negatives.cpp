#include "detect/hard_negatives.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace trainer {

std::vector<MinedWindow> SelectHardNegatives(std::span<const MiningScene> scenes, double maxOverlap,
                                             int cap, const std::set<WindowKey>& written,
                                             MiningCounts& counts) {
  counts = {};
  std::vector<MinedWindow> taken;
  std::set<WindowKey> seen;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    const MiningScene& scene = scenes[s];
    for (const Detection& found : scene.detections) {
      const bool overlapsTruth = std::any_of(
          scene.truth.begin(), scene.truth.end(),
          [&](const Box& truth) { return IntersectionOverUnion(found.box, truth) >= maxOverlap; });
      if (overlapsTruth) continue;
      const MinedWindow window{static_cast<int>(s), found.scale,
                               static_cast<int>(std::lround(found.box.x * found.scale)),
                               static_cast<int>(std::lround(found.box.y * found.scale)),
                               found.score};
      WindowKey key{scene.identity, window.scale, window.x, window.y};
      if (written.contains(key)) {
        ++counts.earlier;
        continue;
      }
      if (!seen.insert(std::move(key)).second) {
        ++counts.duplicates;
        continue;
      }
      taken.push_back(window);
    }
  }
  counts.candidates = static_cast<int>(taken.size());
  if (static_cast<int>(taken.size()) <= cap) return taken;
  std::vector<std::size_t> order(taken.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return taken[a].score > taken[b].score; });
  order.resize(cap);
  std::sort(order.begin(), order.end());
  std::vector<MinedWindow> kept;
  kept.reserve(cap);
  for (const std::size_t i : order) kept.push_back(taken[i]);
  return kept;
}

}  // namespace trainer
