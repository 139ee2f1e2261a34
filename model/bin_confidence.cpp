#include "model/bin_confidence.h"

#include <cmath>

namespace trainer {

double BinConfidence(const BinPair& bin) {
  return std::log((bin.pos + 1e-10) / (bin.neg + 1e-10)) * 0.5;
}

}  // namespace trainer
