// Window scores with early rejection by a trace (detect/rejection_trace.h):
// each window's rounds are added in the rounds' order from 0.0, and after
// round t a window whose partial score S_t is below theta_t is rejected there;
// it keeps S_t as its score and t as its round. A window never rejected gets
// exactly the score of detect/window_scores.h (the same features from the same
// shares, the same sums in the same order).
//
// Only two tables are built per scene, scale and cell phase: the prefix sums of
// the 8 x 8 cells' label counts, and the cells' own counts. A block's counts in
// the 25 bins are four corners of the first (a one-cell block's, one entry of
// the second), so a feature is formed only for a window that lives to a round
// reading it: every window's first rounds, the few survivors' later ones.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/kernel_list.h"
#include "common/status.h"
#include "detect/model_plan.h"
#include "detect/scene_scores.h"

namespace trainer {

// One block of a round's feature as every window of a phase sees it: the
// elements of its four corners in the phase's prefix table after the window's
// own top-left corner (c00, c00 + right, c00 + down, c00 + right + down; bin k
// at + k), and shares[c] = c / (side * side), the division extraction makes.
struct BlockCorners {
  std::size_t c00;
  std::size_t right;
  std::size_t down;
  const double* shares;
};

struct RoundCorners {
  BlockCorners a;  // the pair's first block
  BlockCorners b;
};

// Windows of one phase (a band of its rows), and what the kernels read for them.
struct RejectionRow {
  const std::uint16_t* counts;  // the phase's prefix table of cell counts
  // The phase's cells' own counts, a byte a bin (a cell holds 64 pixels): those
  // of the cell whose top-left corner is element e of `counts` at byte e. A
  // one-cell block's counts are then one load instead of four corners.
  const std::uint8_t* cells;
  const RoundCorners* rounds;            // per round of the plan
  std::span<const std::size_t> windows;  // each window's top-left corner element
  double* scores;                        // out, per window
  std::int32_t* rejectedAt;              // out, per window: 0, or the 1-based round
};

// The trace's thresholds and the model's confidences, for every round.
struct RejectionRounds {
  const ModelPlan& plan;
  std::span<const double> thresholds;  // one per round of the plan
};

using RejectingKernel = Kernel<void(const RejectionRounds& rounds, const RejectionRow& row)>;

// The reference scores a window round by round alone. fast_avx2 and
// fast_avx512 walk a row's survivors round after round, compacting them after
// every round: they form eight or sixteen survivors' values at a time in
// single precision, take their bins where the values' error bound keeps them
// from a bin edge, form the rest as the reference does, and add the scores
// four or eight at a time.
std::span<const RejectingKernel> RejectingKernels();

// The label-bin counts of a row of cells, the first rows of a phase's prefix
// table: the cells' top-left pixels are (x + 8 c, y) for c < cells, and
// row[(c + 1) * kCountStride + k] becomes cell c's count of bin k (0 from bin
// 25 on), row[0 .. kCountStride) 0. Precondition: the cells lie in the image.
using CellCountKernel = Kernel<void(GrayView image, int x, int y, int cells, std::uint16_t* row)>;

// The reference, then fast_avx2, fast_avx512 and fast_gfni (AVX-512 with GFNI
// and BITALG), which count eight cells at a time.
std::span<const CellCountKernel> CellCountKernels();

// One entry per scale at which at least one window fits, in the order given,
// with its scores and rejectedAt. One parallel region for the whole scene, its
// work (counting cell rows, summing columns, rows of windows) split
// dynamically. Fails, leaving result empty, unless thresholds has one per round
// of the plan, every scale is above 0, finite and at most 16, step and threads
// are at least 1 and both kernels run here. Precondition: the plan is whole
// (PlanModel of a model with at least one round).
//
// With neighbourReach r > 0, every entry's `full` then holds the full score of
// each survivor and of each rejected window r, 0 or -r grid steps across and
// down from a survivor (scored through every round after the trace's pass,
// exactly as a window never rejected), NaN for every other window: what the
// survivors' neighbour means (detect/neighbour_means.h) need.
Status ScoreSceneRejecting(const ModelPlan& plan, std::span<const double> thresholds,
                           GrayView scene, std::span<const double> scales, int step, int threads,
                           std::vector<ScaleScores>& result, int neighbourReach = 0,
                           const RejectingKernel& kernel = FastestKernel(RejectingKernels()),
                           const CellCountKernel& counter = FastestKernel(CellCountKernels()));

}  // namespace trainer
