// Class histograms of one feature: weighted, smoothed along the bins, each class
// normalised to sum 1. The order of every sum and division below is part of the
// result: it fixes the last bits of the values the search compares.
#pragma once

#include <cstdint>
#include <span>

#include "model/lookup_table.h"

namespace trainer {

// A feature's class histograms have the shape of the model's look-up table: a
// round's table is its chosen feature's histograms as they are.
using ClassHistogram = LookupTable;

// bins[i] is sample i's feature bin (0..15); samples below positiveCount are positive.
// Precondition: bins.size() == weights.size().
void BuildClassHistograms(std::span<const std::uint8_t> bins, std::span<const double> weights,
                          int positiveCount, ClassHistogram& histogram);

// Five-tap smoothing (two and four taps at the ends), from a copy of the input.
void SmoothHistograms(ClassHistogram& histogram);

// Sum over bins of sqrt(neg * pos), bins in ascending order.
double Overlap(const ClassHistogram& histogram);

}  // namespace trainer
