#include "detect/window_phases.h"

#include "features/cell_grid.h"
#include "features/label_bin.h"

namespace trainer {

std::vector<PhaseWindows> Phases(WindowGridSize grid, int step) {
  std::vector<PhaseWindows> phases;
  for (int py = 0; py < kCellSide; ++py) {
    for (int px = 0; px < kCellSide; ++px) {
      PhaseWindows phase{px, py, {}, {}};
      for (int c = 0; c < grid.columns; ++c) {
        if (c * step % kCellSide == px) phase.columns.push_back(c);
      }
      for (int r = 0; r < grid.rows; ++r) {
        if (r * step % kCellSide == py) phase.rows.push_back(r);
      }
      if (!phase.columns.empty() && !phase.rows.empty()) phases.push_back(std::move(phase));
    }
  }
  return phases;
}

void LabelBins(GrayView image, int threads, BinImage& bins) {
  bins.width = image.width;
  bins.height = image.height;
  bins.bins.resize(std::size_t(image.width) * image.height);
  const std::uint8_t* pixels = image.pixels;
  std::uint8_t* out = bins.bins.data();
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int y = 0; y < image.height; ++y) {
    for (std::size_t i = std::size_t(y) * image.width; i < std::size_t(y + 1) * image.width; ++i) {
      out[i] = kLabelBinTable[pixels[i] - kLowestBinnedLabel];
    }
  }
}

}  // namespace trainer
