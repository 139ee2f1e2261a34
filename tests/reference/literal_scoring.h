// The scorer's numeric stages written plainly from their definitions: the
// confidence of a window's bin evaluated afresh in every round, and the area
// under the ROC curve by comparing every positive with every negative.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/lookup_table.h"

namespace trainer {

// staged[r] = sum over rounds 0 .. r, from 0.0, of ln((pos + 1e-10) / (neg + 1e-10)) * 0.5
// of the window's bin in table r. Precondition: features hold every index of `selected`.
std::vector<double> LiteralStagedScores(std::span<const double> features,
                                        const std::vector<std::int32_t>& selected,
                                        const std::vector<LookupTable>& tables);

// (wins + ties / 2) / (positives * negatives), counted as twice-wins plus ties; the
// first positiveCount scores are the positives.
double LiteralAuc(std::span<const double> scores, int positiveCount);

}  // namespace trainer
