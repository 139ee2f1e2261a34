// How often each block takes part in a selected feature, as inline SVG: one
// panel per block side, each block a cell at its centre, darker the more
// rounds chose a feature that compares it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/constants.h"

namespace trainer {

// For each block, the number of rounds whose feature has it as one of its two
// blocks. Precondition: every index lies in 0 .. kFeatureCount - 1.
std::array<int, kBlockCount> BlockUsage(const std::vector<std::int32_t>& features);

std::string BlockUsageMap(const std::array<int, kBlockCount>& usage);

}  // namespace trainer
