// The exhaustive weak-classifier search: the feature whose class histograms
// overlap least under the current weights.
#pragma once

#include <span>

#include "bins/bin_store.h"
#include "boost/tile_kernel.h"
#include "boost/weak_choice.h"

namespace trainer {

// The criterion a search starts from; no criterion of normalised histograms reaches it.
inline constexpr double kStartCriterion = 1000.0;

// Returns the feature and criterion (twice the overlap) that a scan of features
// 0, 1, ... in order would keep with a strict '<' starting from 1000.0: the
// lowest index among equal criteria, never a criterion that is not a number, and
// feature 0 with criterion 1000.0 if nothing beats the start value.
// Preconditions: weights.size() == store.sampleCount(); 0 < positiveCount < sampleCount;
// threads >= 1.
// Runs the fastest kernel of TileKernels() that this CPU runs.
WeakChoice SearchWeakClassifier(const BinStore& store, std::span<const double> weights,
                                int positiveCount, int threads);

// As above, with the tile accumulator chosen by the caller (tests and benchmarks).
// Precondition: kernel.runsHere.
WeakChoice SearchWeakClassifier(const BinStore& store, std::span<const double> weights,
                                int positiveCount, int threads, const TileKernel& kernel);

}  // namespace trainer
