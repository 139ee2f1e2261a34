#include "detect/label_palette.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "detect/scene_picture.h"

namespace trainer {

double ColourDistanceSquared(Rgb a, Rgb b) {
  const double meanRed = (a.r + b.r) / 2.0;
  const double dr = double(a.r) - b.r, dg = double(a.g) - b.g, db = double(a.b) - b.b;
  return (2 + meanRed / 256) * dr * dr + 4 * dg * dg + (2 + (255 - meanRed) / 256) * db * db;
}

namespace {

std::array<Rgb, 256> MakeSequence() {
  // Every colour whose channels are on a grid of 13 levels from 0 to 191.
  std::vector<Rgb> candidates;
  std::vector<std::uint8_t> levels;
  for (int level = 0; level < 12; ++level) levels.push_back(std::uint8_t(level * 16));
  levels.push_back(191);
  for (const std::uint8_t r : levels) {
    for (const std::uint8_t g : levels) {
      for (const std::uint8_t b : levels) candidates.push_back({r, g, b});
    }
  }
  // The nearest of the colours taken so far and the ones the picture draws
  // with besides (black behind the scores and the legend, the outlines).
  std::vector<double> nearest(candidates.size());
  const auto take = [&](Rgb colour) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      nearest[i] = std::min(nearest[i], ColourDistanceSquared(candidates[i], colour));
    }
  };
  std::fill(nearest.begin(), nearest.end(), 1e300);
  for (const Rgb drawn : {Rgb{0, 0, 0}, kDetectionColour, kTruthColour}) take(drawn);
  std::array<Rgb, 256> sequence;
  sequence[0] = Rgb{112, 112, 112};
  take(sequence[0]);
  for (std::size_t rank = 1; rank < sequence.size(); ++rank) {
    const auto farthest = std::max_element(nearest.begin(), nearest.end());
    sequence[rank] = candidates[std::size_t(farthest - nearest.begin())];
    take(sequence[rank]);
  }
  return sequence;
}

}  // namespace

Rgb DistinctColour(int rank) {
  static const std::array<Rgb, 256> sequence = MakeSequence();
  return sequence[std::size_t(rank)];
}

std::array<Rgb, 256> ScenePalette(const GrayImage& scene) {
  std::array<std::size_t, 256> counts{};
  for (const std::uint8_t label : scene.pixels) ++counts[label];
  std::array<int, 256> labels;
  std::iota(labels.begin(), labels.end(), 0);
  std::stable_sort(labels.begin(), labels.end(), [&](int a, int b) {
    const bool aPresent = counts[a] > 0, bPresent = counts[b] > 0;
    if (aPresent != bPresent) return aPresent;
    return counts[a] > counts[b];
  });
  std::array<Rgb, 256> palette;
  for (int rank = 0; rank < 256; ++rank) palette[labels[rank]] = DistinctColour(rank);
  return palette;
}

}  // namespace trainer
