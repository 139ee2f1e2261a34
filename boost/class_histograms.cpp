#include "boost/class_histograms.h"

#include <array>
#include <cmath>

namespace trainer {

void BuildClassHistograms(std::span<const std::uint8_t> bins, std::span<const double> weights,
                          int positiveCount, ClassHistogram& histogram) {
  for (BinPair& bin : histogram.bins) bin = {0.0, 0.0};
  const int sampleCount = static_cast<int>(bins.size());
  for (int i = 0; i < sampleCount; ++i) {
    BinPair& bin = histogram.bins[bins[i]];
    if (i < positiveCount) {
      bin.pos += weights[i];
    } else {
      bin.neg += weights[i];
    }
  }
  SmoothHistograms(histogram);
  double negTotal = 0.0;
  double posTotal = 0.0;
  for (const BinPair& bin : histogram.bins) {
    negTotal += bin.neg;
    posTotal += bin.pos;
  }
  for (BinPair& bin : histogram.bins) {
    bin.neg = bin.neg / negTotal;
    bin.pos = bin.pos / posTotal;
  }
}

namespace {

using ClassBins = std::array<double, kFeatureBins>;

ClassBins SmoothedClass(const ClassBins& h) {
  ClassBins out;
  out[0] = (h[0] + h[1]) * 0.5;
  out[1] = (h[0] + h[1] + h[2] + h[3]) * 0.25;
  for (int k = 2; k <= kFeatureBins - 3; ++k) {
    out[k] = (h[k - 2] + h[k - 1] + h[k] + h[k + 1] + h[k + 2]) / 5.0;
  }
  out[14] = (h[12] + h[13] + h[14] + h[15]) * 0.25;
  out[15] = (h[14] + h[15]) * 0.5;
  return out;
}

}  // namespace

void SmoothHistograms(ClassHistogram& histogram) {
  ClassBins neg;
  ClassBins pos;
  for (int k = 0; k < kFeatureBins; ++k) {
    neg[k] = histogram.bins[k].neg;
    pos[k] = histogram.bins[k].pos;
  }
  neg = SmoothedClass(neg);
  pos = SmoothedClass(pos);
  for (int k = 0; k < kFeatureBins; ++k) histogram.bins[k] = {neg[k], pos[k]};
}

double Overlap(const ClassHistogram& histogram) {
  double s = 0.0;
  for (const BinPair& bin : histogram.bins) s += std::sqrt(bin.neg * bin.pos);
  return s;
}

}  // namespace trainer
