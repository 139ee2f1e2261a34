// How a block's label counts become its shares, as extraction makes them:
// share = count / (s * s) for a block of side s, a true division.
#pragma once

#include <cstdint>
#include <vector>

namespace trainer {

// The share of every count a block of side s can hold: table[c] = c / (s * s).
// Precondition: side is one of 8, 16, ..., 64.
const std::vector<double>& ShareTable(int side);

// The square roots of those shares as 16-bit fixed-point numbers (held in 32
// bits, for gathers): table[c] is sqrt(c / (s * s)) * kRootScale rounded to the
// nearest integer. What an approximate value is formed from
// (detect/feature_fields.h), never a value's bits. Precondition: as ShareTable.
inline constexpr int kRootScale = 32767;
const std::vector<std::int32_t>& RootTable(int side);

// What a kernel turns counts into shares by: where s * s is a power of two
// (sides 8, 16, 32, 64) its reciprocal, by which multiplying is exact and so
// gives the table's bits; otherwise s * s itself, divided by.
struct ShareScale {
  bool exact;     // multiply by factor; else divide by it
  double factor;  // 1 / (s * s) if exact, else s * s
};

// Precondition: side is one of 8, 16, ..., 64.
ShareScale ShareScaleOf(int side);

}  // namespace trainer
