// How a grid of windows falls on the 8 x 8 cells: the windows whose origins
// share a cell phase (their x and y modulo 8) have every block of their layout
// on that phase's cell grid, so one phase store serves them all.
#pragma once

#include <vector>

#include "detect/phase_store.h"
#include "detect/window_scores.h"
#include "imaging/gray_image.h"

namespace trainer {

// The windows of one phase: global grid columns and rows whose origins lie on it.
struct PhaseWindows {
  int px;
  int py;
  std::vector<int> columns;
  std::vector<int> rows;
};

// The phases that hold at least one window of the grid, by py then px.
// Precondition: step >= 1.
std::vector<PhaseWindows> Phases(WindowGridSize grid, int step);

// The label bin of every pixel. Precondition: threads >= 1.
void LabelBins(GrayView image, int threads, BinImage& bins);

}  // namespace trainer
