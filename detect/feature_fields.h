// Window scores from feature fields. Two features whose pairs have the same
// two sides and the same offset from the first block to the second compare the
// same two blocks wherever their first blocks coincide: the feature one window
// sees through one of them another window sees through the other. Grouped so,
// each group's feature value is formed once per cell of the phase that its
// windows reach (the group's field, kept as the value's bin), and every window
// then adds its rounds' confidences looked up in the fields, in round order.
// A field's bin is found from an approximate value within a proven margin of
// the exact one, and from the exact value where that margin crosses a bin's
// edge; so the bins and sums are those of detect/window_scores.h, bit for bit.
#pragma once

#include <vector>

#include "detect/model_plan.h"
#include "detect/window_scores.h"

namespace trainer {

#if defined(__x86_64__)
// The same fields (AVX2), and windows eight to a chunk at two vector widths:
// eight lanes to a vector, or two vectors of four with AVX2. Windows of one
// phase that lie more than one cell apart (steps that are not a divisor of 8)
// are scored by ScoreWindowsAvx512 or ScoreWindowsAvx2 instead. Each runs only
// where its WindowScoringKernels() entry says runsHere. Precondition: as
// ScoreWindowsReference.
std::vector<double> ScoreWindowsFieldsAvx2(const ModelPlan& plan, GrayView image, int step,
                                           int threads, WindowScoringScratch& scratch);
std::vector<double> ScoreWindowsFieldsAvx512(const ModelPlan& plan, GrayView image, int step,
                                             int threads, WindowScoringScratch& scratch);
#endif

}  // namespace trainer
