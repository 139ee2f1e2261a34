// Class histograms of one feature: weighted, smoothed along the bins, each class
// normalised to sum 1. The order of every sum and division below is part of the
// result: it fixes the last bits of the values the search compares.
#pragma once

#include <cstdint>
#include <span>

#include "common/types.h"

namespace trainer {

// bins[i] is sample i's feature bin (0..15); samples below positiveCount are positive.
// Precondition: bins.size() == weights.size().
void BuildClassHistograms(std::span<const std::uint8_t> bins, std::span<const double> weights,
                          int positiveCount, ClassHistogram& histogram);

// Five-tap smoothing (two and four taps at the ends), from a copy of the input.
void SmoothHistograms(ClassHistogram& histogram);

// Sum over bins of sqrt(neg * pos), bins in ascending order.
double Overlap(const ClassHistogram& histogram);

}  // namespace trainer
