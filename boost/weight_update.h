// Confidence-rated re-weighting of the samples after a round's choice.
#pragma once

#include <cstdint>
#include <span>

#include "boost/class_histograms.h"

namespace trainer {

// weights[i] *= exp(-c) for positives, exp(c) for negatives (c the BinConfidence
// of sample i's bin), then every weight is divided by the new total summed in sample order.
// Precondition: bins.size() == weights.size(); threads >= 1.
void UpdateWeights(std::span<const std::uint8_t> bins, const ClassHistogram& histogram,
                   int positiveCount, std::span<double> weights, int threads);

}  // namespace trainer
