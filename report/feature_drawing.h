// What one selected feature looks at and what its weak classifier learned, as
// inline SVG: the feature's two blocks drawn on the 64 x 128 window, beside its
// look-up table as bars of the positive and the negative class per bin.
#pragma once

#include <cstdint>
#include <string>

#include "model/lookup_table.h"

namespace trainer {

// One <svg> holding one <g class="feature">. Precondition: 0 <= feature < kFeatureCount.
std::string FeatureDrawing(int round, std::int32_t feature, const LookupTable& table);

}  // namespace trainer
