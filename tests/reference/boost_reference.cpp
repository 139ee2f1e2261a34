#include "reference/boost_reference.h"

#include <cmath>

namespace trainer {

int LiteralFeatureBin(double x) {
  int bin = static_cast<int>(16 * x);
  if (bin >= 16) bin = 15;
  return bin;
}

void LiteralSmoothHistograms(ClassHistogram& histogram) {
  const ClassHistogram h = histogram;
  auto& out = histogram.bins;
  const auto& in = h.bins;
  out[0].neg = (in[0].neg + in[1].neg) * 0.5;
  out[0].pos = (in[0].pos + in[1].pos) * 0.5;
  out[1].neg = (in[0].neg + in[1].neg + in[2].neg + in[3].neg) * 0.25;
  out[1].pos = (in[0].pos + in[1].pos + in[2].pos + in[3].pos) * 0.25;
  for (int k = 2; k <= 13; ++k) {
    out[k].neg = (in[k - 2].neg + in[k - 1].neg + in[k].neg + in[k + 1].neg + in[k + 2].neg) / 5.0;
    out[k].pos = (in[k - 2].pos + in[k - 1].pos + in[k].pos + in[k + 1].pos + in[k + 2].pos) / 5.0;
  }
  out[14].neg = (in[12].neg + in[13].neg + in[14].neg + in[15].neg) * 0.25;
  out[14].pos = (in[12].pos + in[13].pos + in[14].pos + in[15].pos) * 0.25;
  out[15].neg = (in[14].neg + in[15].neg) * 0.5;
  out[15].pos = (in[14].pos + in[15].pos) * 0.5;
}

void LiteralAccumulateClassHistograms(const FeatureRows& rows, const std::vector<double>& weights,
                                      int positiveCount, int feature, ClassHistogram& histogram) {
  for (int b = 0; b < 16; ++b) {
    histogram.bins[b].neg = 0;
    histogram.bins[b].pos = 0;
  }
  const int sampleCount = static_cast<int>(rows.size());
  for (int i = 0; i < sampleCount; ++i) {
    const int b = LiteralFeatureBin(rows[i][feature]);
    if (i < positiveCount) {
      histogram.bins[b].pos += weights[i];
    } else {
      histogram.bins[b].neg += weights[i];
    }
  }
}

void LiteralBuildClassHistograms(const FeatureRows& rows, const std::vector<double>& weights,
                                 int positiveCount, int feature, ClassHistogram& histogram) {
  LiteralAccumulateClassHistograms(rows, weights, positiveCount, feature, histogram);
  LiteralFinishClassHistograms(histogram);
}

void LiteralFinishClassHistograms(ClassHistogram& histogram) {
  LiteralSmoothHistograms(histogram);
  double negTotal = 0;
  double posTotal = 0;
  for (int b = 0; b < 16; ++b) {
    negTotal += histogram.bins[b].neg;
    posTotal += histogram.bins[b].pos;
  }
  for (int b = 0; b < 16; ++b) {
    histogram.bins[b].neg /= negTotal;
    histogram.bins[b].pos /= posTotal;
  }
}

double LiteralOverlap(const ClassHistogram& histogram) {
  double s = 0;
  for (int b = 0; b < 16; ++b) s += std::sqrt(histogram.bins[b].neg * histogram.bins[b].pos);
  return s;
}

LiteralSelection LiteralSelect(const FeatureRows& rows, const std::vector<double>& weights,
                               int positiveCount) {
  return LiteralSelect(rows, weights, positiveCount, static_cast<int>(rows[0].size()));
}

LiteralSelection LiteralSelect(const FeatureRows& rows, const std::vector<double>& weights,
                               int positiveCount, int featureCount) {
  LiteralSelection result;
  double best = 1000.0;
  int bestIndex = 0;
  for (int f = 0; f < featureCount; ++f) {
    LiteralBuildClassHistograms(rows, weights, positiveCount, f, result.histogram);
    const double z = 2 * LiteralOverlap(result.histogram);
    if (z < best) {
      best = z;
      bestIndex = f;
    }
  }
  result.choice.feature = bestIndex;
  LiteralBuildClassHistograms(rows, weights, positiveCount, bestIndex, result.histogram);
  result.overlap = LiteralOverlap(result.histogram);
  result.choice.criterion = 2 * result.overlap;
  return result;
}

void LiteralUpdateWeights(const FeatureRows& rows, int feature, const ClassHistogram& histogram,
                          int positiveCount, std::vector<double>& weights) {
  double total = 0.0;
  const int sampleCount = static_cast<int>(rows.size());
  for (int i = 0; i < sampleCount; ++i) {
    const BinPair& bin = histogram.bins[LiteralFeatureBin(rows[i][feature])];
    const double r = (bin.pos + 1e-10) / (bin.neg + 1e-10);
    const double c = std::log(r) * 0.5;
    if (i < positiveCount) {
      weights[i] = std::exp(-c) * weights[i];
    } else {
      weights[i] = std::exp(c) * weights[i];
    }
    total = total + weights[i];
  }
  for (int i = 0; i < sampleCount; ++i) weights[i] = weights[i] / total;
}

DetectionCounts LiteralEvaluate(const FeatureRows& rows,
                                const std::vector<std::int32_t>& selectedFeatures,
                                const std::vector<LookupTable>& tables, int lastRound,
                                int positiveCount) {
  DetectionCounts counts{0, 0};
  const int sampleCount = static_cast<int>(rows.size());
  for (int i = 0; i < sampleCount; ++i) {
    double score = 0.0;
    for (int r = 0; r <= lastRound; ++r) {
      const double x = rows[i][selectedFeatures[r]];
      const BinPair& bin = tables[r].bins[LiteralFeatureBin(x)];
      score = score + std::log((bin.pos + 1e-10) / (bin.neg + 1e-10)) * 0.5;
    }
    if (score >= 0) {
      if (i < positiveCount) {
        ++counts.truePositives;
      } else {
        ++counts.falsePositives;
      }
    }
  }
  return counts;
}

}  // namespace trainer
