#include "detect/window_array_scores.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bins/feature_bin.h"
#include "features/block_histograms.h"
#include "features/feature_pair.h"
#include "samples/label_range.h"

namespace trainer {

namespace {

template <typename Label>
bool InLabelRange(Label label) {
  return std::cmp_greater_equal(label, kLowestBinnedLabel) &&
         std::cmp_less_equal(label, kHighestBinnedLabel);
}

// The blocks the model's features compare, each once, and every feature as the
// two places of its blocks in that list.
struct UsedBlocks {
  std::vector<int> blocks;  // block indices
  std::vector<std::pair<int, int>> features;
};

UsedBlocks FindUsedBlocks(const ModelPlan& plan) {
  UsedBlocks used;
  std::vector<int> place(kBlockCount, -1);
  const auto placeOf = [&](int block) {
    if (place[block] < 0) {
      place[block] = static_cast<int>(used.blocks.size());
      used.blocks.push_back(block);
    }
    return place[block];
  };
  for (const PlannedFeature& feature : plan.features) {
    const BlockPair pair = FeatureBlocks(feature.feature);
    const int a = placeOf(pair.a);
    used.features.emplace_back(a, placeOf(pair.b));
  }
  return used;
}

// One thread's working space.
struct WindowScratch {
  LabelImage image;
  CellIntegral cells;
  HistogramSet set;
  std::vector<std::uint32_t> nonzeroBins;  // per used block: bit k when its bin k is not 0
  std::vector<int> bins;                   // per planned feature: its feature bin
};

// Converts the window into scratch.image; false when a label is out of range.
template <typename Label>
bool ReadWindow(const Label* labels, LabelImage& image) {
  bool inRange = true;
  for (int i = 0; i < kPixelCount; ++i) {
    inRange &= InLabelRange(labels[i]);
    image[i] = static_cast<std::int32_t>(labels[i]);
  }
  return inRange;
}

void ScoreWindow(const ModelPlan& plan, const UsedBlocks& used, WindowScratch& scratch,
                 std::span<double> staged, double& score) {
  BuildHistogramSet(scratch.image, scratch.cells, scratch.set);
  for (std::size_t u = 0; u < used.blocks.size(); ++u) {
    const BlockHistogram& histogram = scratch.set.blocks[used.blocks[u]];
    std::uint32_t mask = 0;
    for (int k = 0; k < kLabelBins; ++k) mask |= std::uint32_t{histogram[k] != 0.0} << k;
    scratch.nonzeroBins[u] = mask;
  }
  for (std::size_t d = 0; d < used.features.size(); ++d) {
    const auto [a, b] = used.features[d];
    const BlockHistogram& ha = scratch.set.blocks[used.blocks[a]];
    const BlockHistogram& hb = scratch.set.blocks[used.blocks[b]];
    double acc = 0.0;
    for (std::uint32_t m = scratch.nonzeroBins[a] & scratch.nonzeroBins[b]; m != 0; m &= m - 1) {
      const int k = std::countr_zero(m);
      acc = acc + std::sqrt(hb[k] * ha[k]);
    }
    scratch.bins[d] = FeatureBin(acc);
  }
  double sum = 0.0;
  for (std::size_t r = 0; r < plan.roundFeature.size(); ++r) {
    sum += plan.confidences[r][scratch.bins[plan.roundFeature[r]]];
    if (!staged.empty()) staged[r] = sum;
  }
  score = sum;
}

template <typename Label>
Status OutOfRange(const Label* window, std::size_t index) {
  for (int i = 0; i < kPixelCount; ++i) {
    if (InLabelRange(window[i])) continue;
    // The sample reader's wording of the same label in a file.
    return Status::Failure(
        "window " + std::to_string(index) + ", pixel (" + std::to_string(i % kImageWidth) + ", " +
        std::to_string(i / kImageWidth) + "): label " + std::to_string(window[i]) + " is outside " +
        std::to_string(kLowestBinnedLabel) + " ... " + std::to_string(kHighestBinnedLabel));
  }
  return {};
}

}  // namespace

template <typename Label>
Status ScoreLabelWindows(const ModelPlan& plan, LabelWindows<Label> windows, bool staged,
                         int threads, std::span<double> scores) {
  const UsedBlocks used = FindUsedBlocks(plan);
  const std::size_t rounds = plan.roundFeature.size();
  const auto count = static_cast<std::ptrdiff_t>(windows.count);
  // The first window with a label out of range; later windows are still
  // scored, but no score is returned.
  std::atomic<std::ptrdiff_t> firstBad = count;
#pragma omp parallel num_threads(threads)
  {
    const auto scratch = std::make_unique<WindowScratch>();
    scratch->nonzeroBins.resize(used.blocks.size());
    scratch->bins.resize(used.features.size());
#pragma omp for schedule(dynamic, 16)
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      const Label* window = windows.labels + std::size_t(i) * kPixelCount;
      if (!ReadWindow(window, scratch->image)) {
        std::ptrdiff_t seen = firstBad.load();
        while (i < seen && !firstBad.compare_exchange_weak(seen, i)) {
        }
        continue;
      }
      double score = 0.0;
      const std::span<double> row =
          staged ? scores.subspan(std::size_t(i) * rounds, rounds) : std::span<double>();
      ScoreWindow(plan, used, *scratch, row, score);
      if (!staged) scores[i] = score;
    }
  }
  if (firstBad < count) {
    return OutOfRange(windows.labels + std::size_t(firstBad.load()) * kPixelCount,
                      std::size_t(firstBad.load()));
  }
  return {};
}

// The label types of the integer arrays a caller may hold.
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::int8_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::uint8_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::int16_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::uint16_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::int32_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::uint32_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::int64_t>, bool, int,
                                  std::span<double>);
template Status ScoreLabelWindows(const ModelPlan&, LabelWindows<std::uint64_t>, bool, int,
                                  std::span<double>);

}  // namespace trainer
