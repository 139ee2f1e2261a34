// The score of every window of a label image on a grid, computing only what the
// model reads. Windows lie at x = 0, step, 2 step, ... and y likewise, wholly
// inside the image, as import_images --stride cuts them. Each window's score
// has exactly the bits that full extraction and WindowScorer give the same
// window: the model's features from the same shares in the same arithmetic
// (sum over bins ascending of sqrt(H_b[k] * H_a[k]) from 0.0, leaving out only
// +0.0 terms), then the rounds' confidences added in round order from 0.0.
#pragma once

#include <vector>

#include "detect/model_plan.h"
#include "detect/phase_store.h"
#include "imaging/gray_image.h"

struct WindowGridSize {
  int columns = 0;  // windows per row
  int rows = 0;
};

// Precondition: step >= 1. Zero columns and rows when no window fits.
WindowGridSize GridSize(int width, int height, int step);

enum class ScoringKernel {
  kPlain,   // one window at a time, scalar
  kWidest,  // four windows per vector where the build has AVX2, else kPlain
};

// Scratch kept between calls so that scoring many scenes allocates little.
struct WindowScoringScratch {
  BinImage bins;
  PhaseStore store;
};

// Scores row after row (window (c, r) at r * columns + c).
// Precondition: step >= 1, threads >= 1; the image holds at least one window.
std::vector<double> ScoreWindows(const ModelPlan& plan, const GrayImage& image, int step,
                                 int threads, WindowScoringScratch& scratch,
                                 ScoringKernel kernel = ScoringKernel::kWidest);
