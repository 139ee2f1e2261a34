// The booster's numeric stages written plainly from their definitions, on a
// row-major matrix of feature values (rows[i][f] is feature f of sample i): one
// full pass over the samples per histogram, log and exp per sample, scores
// recomputed from the first round. The product kernels must match these bit for bit.
// Sizes come from the data: samples = rows.size(), features = rows[0].size();
// samples below positiveCount are positive.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "boost/class_histograms.h"
#include "boost/training_scores.h"
#include "boost/weak_choice.h"

namespace trainer {

// Rows are allocated without being written, so that a benchmark can hold rows of
// the full width the literal store has and commit only the columns it fills.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using FeatureRow = std::vector<double, UninitialisedAllocator<double>>;
using FeatureRows = std::vector<FeatureRow>;

// Precondition: 0 <= x < 2^31 / 16.
int LiteralFeatureBin(double x);

void LiteralSmoothHistograms(ClassHistogram& histogram);

// Clear, then add each sample's weight to its class's bin of the feature, in sample order.
void LiteralAccumulateClassHistograms(const FeatureRows& rows, const std::vector<double>& weights,
                                      int positiveCount, int feature, ClassHistogram& histogram);

// Clear, accumulate in sample order, smooth, class totals, normalise by division.
void LiteralBuildClassHistograms(const FeatureRows& rows, const std::vector<double>& weights,
                                 int positiveCount, int feature, ClassHistogram& histogram);

// The steps after the accumulation: smooth, class totals, normalise by division.
void LiteralFinishClassHistograms(ClassHistogram& histogram);

// Sum from 0.0 over ascending bins of sqrt(neg * pos).
double LiteralOverlap(const ClassHistogram& histogram);

struct LiteralSelection {
  WeakChoice choice;
  ClassHistogram histogram;  // rebuilt for the chosen feature
  double overlap;            // the chosen feature's overlap; criterion is twice it
};

// Scans features 0 .. featureCount-1 with a strict '<' from 1000.0, then rebuilds the winner.
LiteralSelection LiteralSelect(const FeatureRows& rows, const std::vector<double>& weights,
                               int positiveCount, int featureCount);

// The same over every feature of the rows.
LiteralSelection LiteralSelect(const FeatureRows& rows, const std::vector<double>& weights,
                               int positiveCount);

// Per sample: bin, ratio, log, halving, exp, product; then division by the total.
void LiteralUpdateWeights(const FeatureRows& rows, int feature, const ClassHistogram& histogram,
                          int positiveCount, std::vector<double>& weights);

// Scores every sample afresh with rounds 0..lastRound and counts score >= 0.
DetectionCounts LiteralEvaluate(const FeatureRows& rows,
                                const std::vector<std::int32_t>& selectedFeatures,
                                const std::vector<LookupTable>& tables, int lastRound,
                                int positiveCount);

}  // namespace trainer
