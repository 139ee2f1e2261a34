// Scores of label windows held in memory, one 64 x 128 window after another,
// as score_model scores the same windows written as sample files: each
// window's score has exactly the bits that full extraction and WindowScorer
// give it. Only the model's features are computed, from the window's block
// histograms (features/block_histograms.h) in the pair features' arithmetic
// (sum over bins ascending of sqrt(H_b[k] * H_a[k]) from 0.0, leaving out only
// +0.0 terms); the rounds' confidences are then added in round order from 0.0.
// The windows are read where they lie, in any integer type, and never copied
// as a whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/status.h"
#include "detect/model_plan.h"

namespace trainer {

// N windows of kPixelCount labels each, window after window, pixel (x, y) of
// window i at element i * kPixelCount + y * kImageWidth + x.
template <typename Label>
struct LabelWindows {
  const Label* labels = nullptr;
  std::size_t count = 0;
};

// Fills scores with one score per window (scores.size() == count), or, when
// staged, with row i holding window i's scores after rounds 1 .. R
// (scores.size() == count * R). Fails, before any score is known, for the
// first window in order with a label outside kLowestBinnedLabel ...
// kHighestBinnedLabel, naming the window, the pixel and the label as the
// sample reader words the same label in a file. Results do not depend on the
// number of threads.
// Precondition: threads >= 1; scores has the size above.
template <typename Label>
Status ScoreLabelWindows(const ModelPlan& plan, LabelWindows<Label> windows, bool staged,
                         int threads, std::span<double> scores);

}  // namespace trainer
