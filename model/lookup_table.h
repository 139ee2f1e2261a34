// A round's look-up table: the class histograms of the round's chosen feature,
// one pair of shares per feature bin, as the model keeps and stores it.
#pragma once

#include <array>

#include "common/constants.h"

namespace trainer {

// One bin of a table, negative class first in memory; the LUT files list the
// positive class first.
struct BinPair {
  double neg;
  double pos;
};

struct LookupTable {
  std::array<BinPair, kFeatureBins> bins;
};

}  // namespace trainer
