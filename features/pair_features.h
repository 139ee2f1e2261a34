// Pair features from a set of block histograms: for every pair a < b, in pair
// order, the sum over bins k = 0 .. 24 ascending of sqrt(H_b[k] * H_a[k]),
// starting from 0.0. Terms where either share is 0.0 may be left out: such a
// term is sqrt(+0.0) = +0.0, and adding +0.0 to a sum that started at +0.0 and
// only grows never changes it. Every path gives the same bits.
#pragma once

#include <span>

#include "common/kernel_list.h"
#include "features/histogram_set.h"

namespace trainer {

// Precondition for all but the range: features.size() == kFeatureCount; the histograms are
// finite and non-negative and the bin-major copy is current (UpdateBinMajor).

void PairFeaturesReference(const HistogramSet& set, std::span<double> features);

#if defined(__x86_64__)
// Each runs only where its PairFeatureKernels() entry says runsHere.
void PairFeaturesAvx2(const HistogramSet& set, std::span<double> features);
void PairFeaturesAvx512(const HistogramSet& set, std::span<double> features);
#endif

// The reference is the plain loop, the fast kernels use the vector units.
using PairFeatureKernel = Kernel<void(const HistogramSet& set, std::span<double> features)>;

// Every kernel, the reference first, then the fast ones from narrow to wide (those of
// x86-64 on that architecture, whatever the build's own instruction set).
std::span<const PairFeatureKernel> PairFeatureKernels();

// The kernel of PairFeatureKernels() that FastestKernel chooses.
void PairFeatures(const HistogramSet& set, std::span<double> features);

// Features firstFeature .. firstFeature + features.size() of the full vector, the
// same bits as PairFeatures gives them, computing little more than the range with
// the rows of the kernel PairFeatures runs.
// Precondition: 0 <= firstFeature, firstFeature + features.size() <= kFeatureCount.
void PairFeatureRange(const HistogramSet& set, int firstFeature, std::span<double> features);

}  // namespace trainer
