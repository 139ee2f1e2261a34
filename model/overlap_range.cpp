#include "model/overlap_range.h"

#include <algorithm>
#include <cmath>

namespace trainer {

namespace {

// Why a range and not a fixed tolerance. The trainer's overlap is
// o = sum over bins b of sqrt(n_b * p_b), from the normalised histograms n, p
// whose six-decimal roundings n*_b, p*_b the LUT file holds, and the file line
// holds o rounded to six decimals, o*. "%f" rounds correctly, so every stored
// value is within d = 0.5e-6 of the trainer's: n_b is in [n*_b - d, n*_b + d]
// and no value is negative. sqrt(n * p) grows with both n and p, so each true
// term lies between sqrt(lo(n*_b) * lo(p*_b)) and sqrt(hi(n*_b) * hi(p*_b)),
// lo(v) = max(0, v - d), hi(v) = v + d; summed, o lies in [L, H], and o* in
// [L - d, H + d]. A fixed tolerance would have to be loose everywhere: where a
// value rounds to 0, d alone moves its term by up to sqrt(d) = 7.1e-4.
//
// Floating point: o, L and H are each 16 products, square roots and sums of
// values at most 1 (error below 40 units of 2^-53, 5e-15), and parsing a
// stored value adds half a unit; kSlack covers them with a wide margin and is
// still far below d.
constexpr double kHalfUnit = 0.5e-6;
constexpr double kSlack = 1e-12;

}  // namespace

OverlapRange StoredOverlapRange(const LookupTable& stored) {
  double low = 0.0;
  double high = 0.0;
  for (const BinPair& bin : stored.bins) {
    low += std::sqrt(std::max(0.0, bin.neg - kHalfUnit) * std::max(0.0, bin.pos - kHalfUnit));
    high += std::sqrt((bin.neg + kHalfUnit) * (bin.pos + kHalfUnit));
  }
  return {low - kHalfUnit - kSlack, high + kHalfUnit + kSlack};
}

}  // namespace trainer
