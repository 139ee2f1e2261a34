#include "reference/packed_features.h"

#include <algorithm>
#include <utility>

#include "reference/feature_reference.h"

namespace trainer {

namespace {

constexpr std::size_t kRowBytes = (kFeatureCount + 1) / 2;
// Samples read before their features are computed in parallel: 64 rows of
// doubles are about 62 MB.
constexpr int kBatch = 64;
// Features whose histograms one thread fills over all samples: 256 features'
// bins of a sample are 128 consecutive bytes, their histograms 64 KiB.
constexpr int kFeatureTile = 256;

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

PackedLiteralFeatures::PackedLiteralFeatures(const std::string& sampleRoot, int positiveCount,
                                             int negativeCount)
    : positiveCount_(positiveCount),
      sampleCount_(positiveCount + negativeCount),
      labels_(static_cast<std::size_t>(sampleCount_) * kPixelCount),
      bins_(static_cast<std::size_t>(sampleCount_) * kRowBytes) {
  std::vector<LabelImage> images(kBatch);
  FeatureRows rows(kBatch, FeatureRow(kFeatureCount));
  LabelImage image{};
  for (int first = 0; first < sampleCount_; first += kBatch) {
    const int count = std::min(kBatch, sampleCount_ - first);
    // The files in order: the labels carry over from file to file.
    for (int k = 0; k < count; ++k) {
      ReadLiteralSample(sampleRoot, first + k, positiveCount_, image);
      images[k] = image;
      std::copy(image.begin(), image.end(),
                labels_.begin() + static_cast<std::ptrdiff_t>(first + k) * kPixelCount);
    }
#pragma omp parallel for schedule(dynamic)
    for (int k = 0; k < count; ++k) {
      LiteralPairFeatures(LiteralBlockHistograms(images[k]), rows[k]);
      std::uint8_t* packed = &bins_[static_cast<std::size_t>(first + k) * kRowBytes];
      for (int f = 0; f < kFeatureCount; ++f) {
        const int bin = LiteralFeatureBin(rows[k][f]);
        packed[f / 2] = static_cast<std::uint8_t>(f % 2 == 0 ? bin : packed[f / 2] | bin << 4);
      }
    }
  }
}

int PackedLiteralFeatures::Bin(int sample, int feature) const {
  const std::uint8_t byte = bins_[static_cast<std::size_t>(sample) * kRowBytes + feature / 2];
  return feature % 2 == 0 ? byte & 15 : byte >> 4;
}

LabelImage PackedLiteralFeatures::Image(int sample) const {
  LabelImage image;
  const auto start = labels_.begin() + static_cast<std::ptrdiff_t>(sample) * kPixelCount;
  std::copy(start, start + kPixelCount, image.begin());
  return image;
}

LiteralSelection PackedLiteralFeatures::Select(const std::vector<double>& weights) {
  std::vector<ClassHistogram> histograms(kFeatureCount);
  for (ClassHistogram& histogram : histograms) {
    for (BinPair& bin : histogram.bins) bin = {0, 0};
  }
  // Each feature's sums are added in ascending sample order.
  constexpr int tiles = (kFeatureCount + kFeatureTile - 1) / kFeatureTile;
#pragma omp parallel for schedule(dynamic)
  for (int tile = 0; tile < tiles; ++tile) {
    const int end = std::min(kFeatureCount, (tile + 1) * kFeatureTile);
    for (int i = 0; i < sampleCount_; ++i) {
      for (int f = tile * kFeatureTile; f < end; ++f) {
        const int b = Bin(i, f);
        if (i < positiveCount_) {
          histograms[f].bins[b].pos += weights[i];
        } else {
          histograms[f].bins[b].neg += weights[i];
        }
      }
    }
  }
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

std::vector<double> PackedLiteralFeatures::Column(int feature) {
  // LiteralPairFeatures on just the pair's two histograms computes that one
  // feature with the same operations in the same order.
  const auto [a, b] = BlocksOfFeature(feature);
  std::vector<double> column(sampleCount_);
#pragma omp parallel for schedule(dynamic)
  for (int i = 0; i < sampleCount_; ++i) {
    const std::vector<BlockHistogram> blocks = LiteralBlockHistograms(Image(i));
    LiteralPairFeatures({blocks[a], blocks[b]}, std::span<double>(&column[i], 1));
  }
  return column;
}

}  // namespace trainer
