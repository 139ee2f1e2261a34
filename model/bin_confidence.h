// What the model says for a window whose feature falls in a bin: the bin's
// confidence, summed over the rounds into the window's score. The booster
// re-weights with it and every scorer adds it, so all take it from here.
#pragma once

#include "model/lookup_table.h"

namespace trainer {

// ln((pos + 1e-10) / (neg + 1e-10)) * 0.5.
double BinConfidence(const BinPair& bin);

}  // namespace trainer
