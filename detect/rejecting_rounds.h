// The rounds of the rejecting scorer (detect/rejecting_scores.h) over one row
// of windows: the reference, and the vector kernels' shared pieces. The vector
// kernels form a window's value in single precision and keep its bin where the
// value lies at least kRoundBinMargin from every bin edge; elsewhere they form
// the value as the reference does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "detect/rejecting_scores.h"
#include "features/cell_grid.h"

namespace trainer {

// The feature of one window and one round, as window_scores.h forms it: over
// the bins ascending where both blocks' counts are nonzero, from 0.0.
double FeatureReference(const std::uint16_t* corner, const RoundCorners& round);

// The same from a window's two blocks' 32 counts: the terms of the bins whose
// bits are set in `both` (those where both counts are nonzero), ascending.
double FeatureOfCounts(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t both,
                       const RoundCorners& round);

// Each window round by round alone.
void ScoreRowReference(const RejectionRounds& rounds, const RejectionRow& row);

#if defined(__x86_64__)
// Eight windows' values and four windows' scores at a time.
void ScoreRowAvx2(const RejectionRounds& rounds, const RejectionRow& row);

// Sixteen windows' values and eight windows' scores at a time.
void ScoreRowAvx512(const RejectionRounds& rounds, const RejectionRow& row);
#endif

// How far 16 times a window's value in single precision may lie from 16 times
// its feature. Each count product is below 2^24, so it and its float are
// exact; the square root, the addition of the two bins of a lane, the four
// levels of the reduction, the float of 16 / (sA sB) and the product with it
// are eight roundings of u = 2^-24 each, together at most 8.001 u times 16
// times the feature. The feature is at most 1 plus rounding (a sum of
// sqrt(pA pB) over two distributions), so that is at most 1.0002 * 2^-17; the
// exact form's own rounding is under 2^-40. A value at least the margin (eight
// times that) from every bin edge lies in the bin of the exact one. (The AVX2
// kernel's sums have the same depth: one addition more within a window, one
// fewer across the windows.)
constexpr float kRoundBinMargin = 0x1p-14f;

// Per thread: the row's survivors (their index in the row, their corner
// element), their partial scores and their bins in the round at hand; and the
// windows rejected so far, each with its score and 1-based round, written
// into the row once the row is done, so that recording them takes no branch.
struct RoundScratch {
  std::vector<std::uint32_t> ids;
  std::vector<std::size_t> corners;
  std::vector<double> partial;
  std::vector<std::int32_t> bins;
  std::vector<std::uint32_t> rejectedIds;
  std::vector<double> rejectedScores;
  std::vector<std::int32_t> rejectedRounds;
  std::size_t rejected = 0;

  // Every window of the row alive with score 0, none rejected. Whole vectors
  // may be read and written past the last survivor and the last rejected: what
  // lies there is other windows of the row, scores and bins in range.
  void Start(const RejectionRow& row);
};

// One round t of a vector kernel over the survivors scratch.ids[0 .. living):
// their partial scores advanced, the rejected appended to the scratch's list
// with their score and round, the survivors compacted to the front; returns
// how many live on.
using RoundFunction = std::size_t (*)(const RejectionRounds& rounds, const RejectionRow& row,
                                      std::size_t t, RoundScratch& scratch, std::size_t living);

// Every window of the row alive with score 0 in this thread's scratch, then
// round after round while any lives, then every window's score and round
// (0 for the survivors) into the row.
void ScoreRowByRounds(const RejectionRounds& rounds, const RejectionRow& row, RoundFunction round);

// A block's side in pixels: the cells between its corners.
inline double SideOf(const BlockCorners& block) {
  return double(block.right / kCountStride) * kCellSide;
}

// The mask of the first `count` of 16 lanes, count <= 16.
inline unsigned FirstLanes(std::size_t count) {
  return (1u << count) - 1;
}

}  // namespace trainer
