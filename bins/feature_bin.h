// The 16-level quantisation through which every stage of boosting sees a feature.
#pragma once

#include <cstdint>

#include "common/constants.h"

namespace trainer {

// Precondition: 0 <= x < 2^27 (feature values are at most 1 plus rounding).
inline int FeatureBin(double x) {
  const auto bin = static_cast<std::int32_t>(16.0 * x);
  return bin >= kFeatureBins ? kFeatureBins - 1 : bin;
}

}  // namespace trainer
