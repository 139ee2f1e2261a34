// The score of every window of a label image on a grid, computing only what the
// model reads. Windows lie at x = 0, step, 2 step, ... and y likewise, wholly
// inside the image, as import_images --stride cuts them. Each window's score
// has exactly the bits that full extraction and WindowScorer give the same
// window: the model's features from the same shares in the same arithmetic
// (sum over bins ascending of sqrt(H_b[k] * H_a[k]) from 0.0, leaving out only
// +0.0 terms), then the rounds' confidences added in round order from 0.0.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/kernel_list.h"
#include "detect/model_plan.h"
#include "detect/phase_store.h"
#include "imaging/gray_image.h"

namespace trainer {

struct WindowGridSize {
  int columns = 0;  // windows per row
  int rows = 0;
};

// Precondition: step >= 1. Zero columns and rows when no window fits.
WindowGridSize GridSize(int width, int height, int step);

// Scratch kept between calls so that scoring many scenes allocates little.
struct WindowScoringScratch {
  BinImage bins;
  PhaseStore store;
  std::vector<std::uint8_t> fields;  // detect/feature_fields.h
};

// The scoring kernels, each in WindowScoringKernels(): the reference scores one
// window at a time, fast_avx2 four windows per vector, fast_avx512 eight, and
// fast_avx2_fields and fast_avx512_fields form each feature value once for all
// the windows that share it (detect/feature_fields.h).
// Scores row after row (window (c, r) at r * columns + c).
// Precondition: step >= 1, threads >= 1; the image holds at least one window.
std::vector<double> ScoreWindowsReference(const ModelPlan& plan, GrayView image, int step,
                                          int threads, WindowScoringScratch& scratch);

#if defined(__x86_64__)
// Runs only where its WindowScoringKernels() entry says runsHere.
std::vector<double> ScoreWindowsAvx2(const ModelPlan& plan, GrayView image, int step, int threads,
                                     WindowScoringScratch& scratch);
std::vector<double> ScoreWindowsAvx512(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch);
#endif

using WindowScoringKernel = Kernel<std::vector<double>(
    const ModelPlan& plan, GrayView image, int step, int threads, WindowScoringScratch& scratch)>;

// The reference, then "fast_avx2", "fast_avx2_fields", "fast_avx512" and
// "fast_avx512_fields" on x86-64, by their speed on a CPU that runs them all;
// ScoreScene runs the fastest that runs here unless told otherwise.
std::span<const WindowScoringKernel> WindowScoringKernels();

}  // namespace trainer
