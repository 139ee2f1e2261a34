#include "reference/streamed_features.h"

#include <algorithm>
#include <span>
#include <utility>

#include "reference/feature_reference.h"

namespace trainer {

namespace {

// Samples read before their features are computed in parallel: 64 rows of
// doubles are about 62 MB.
constexpr int kBatch = 64;

// The blocks (a, b) of feature f in the order LiteralPairFeatures numbers them.
std::pair<int, int> BlocksOfFeature(int feature) {
  int f = 0;
  for (int a = 0; a <= kBlockCount - 2; ++a) {
    if (feature < f + (kBlockCount - 1 - a)) return {a, a + 1 + (feature - f)};
    f += kBlockCount - 1 - a;
  }
  return {-1, -1};
}

}  // namespace

StreamedLiteralFeatures::StreamedLiteralFeatures(std::string sampleRoot, int positiveCount,
                                                 int negativeCount)
    : sampleRoot_(std::move(sampleRoot)),
      positiveCount_(positiveCount),
      sampleCount_(positiveCount + negativeCount) {}

template <class Use>
void StreamedLiteralFeatures::ForEachBatch(Use use) {
  std::vector<LabelImage> images(kBatch);
  LabelImage image{};
  for (int first = 0; first < sampleCount_; first += kBatch) {
    const int count = std::min(kBatch, sampleCount_ - first);
    for (int k = 0; k < count; ++k) {
      ReadLiteralSample(sampleRoot_, first + k, positiveCount_, image);
      images[k] = image;
    }
    use(first, std::span<const LabelImage>(images.data(), count));
  }
}

LiteralSelection StreamedLiteralFeatures::Select(const std::vector<double>& weights) {
  std::vector<ClassHistogram> histograms(kFeatureCount);
  for (ClassHistogram& histogram : histograms) {
    for (BinPair& bin : histogram.bins) bin = {0, 0};
  }
  FeatureRows rows(kBatch, FeatureRow(kFeatureCount));
  ForEachBatch([&](int first, std::span<const LabelImage> images) {
    const int count = static_cast<int>(images.size());
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < count; ++k) LiteralPairFeatures(LiteralBlockHistograms(images[k]), rows[k]);
      // Each feature's sums are added in ascending sample order.
#pragma omp parallel for
    for (int f = 0; f < kFeatureCount; ++f) {
      for (int k = 0; k < count; ++k) {
        const int i = first + k;
        const int b = LiteralFeatureBin(rows[k][f]);
        if (i < positiveCount_) {
          histograms[f].bins[b].pos += weights[i];
        } else {
          histograms[f].bins[b].neg += weights[i];
        }
      }
    }
  });
  // The scan of LiteralSelect, over the finished histograms.
  double best = 1000.0;
  int bestIndex = 0;
  for (int f = 0; f < kFeatureCount; ++f) {
    LiteralFinishClassHistograms(histograms[f]);
    const double z = 2 * LiteralOverlap(histograms[f]);
    if (z < best) {
      best = z;
      bestIndex = f;
    }
  }
  LiteralSelection result;
  result.choice.feature = bestIndex;
  result.histogram = histograms[bestIndex];
  result.overlap = LiteralOverlap(result.histogram);
  result.choice.criterion = 2 * result.overlap;
  return result;
}

std::vector<double> StreamedLiteralFeatures::Column(int feature) {
  // LiteralPairFeatures on just the pair's two histograms computes that one
  // feature with the same operations in the same order.
  const auto [a, b] = BlocksOfFeature(feature);
  std::vector<double> column(sampleCount_);
  ForEachBatch([&](int first, std::span<const LabelImage> images) {
    const int count = static_cast<int>(images.size());
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < count; ++k) {
      const std::vector<BlockHistogram> blocks = LiteralBlockHistograms(images[k]);
      LiteralPairFeatures({blocks[a], blocks[b]}, std::span<double>(&column[first + k], 1));
    }
  });
  return column;
}

}  // namespace trainer
