#include "reference/feature_reference.h"

#include <cmath>

namespace trainer {

int LiteralLabelBin(std::int32_t label) {
  const double t = label * (24.0 / 255.0);
  int k = static_cast<int>(t);
  if (t - k > 0.5) k = k + 1;
  return k;
}

std::vector<Block> LiteralBlockLayout() {
  std::vector<Block> blocks;
  for (int s = 8; s <= 64; s += 8) {
    for (int y0 = 0; y0 <= 128 - s; y0 += 8) {
      for (int x0 = 0; x0 <= 64 - s; x0 += 8) blocks.push_back(Block{x0, y0, s});
    }
  }
  return blocks;
}

std::vector<BlockHistogram> LiteralBlockHistograms(const LabelImage& image) {
  const int width = 64;
  const int rowCells = width + 1;
  // 129 rows x 65 cells x 25 counts; count k of cell (cx, cy) at
  // (cy * rowCells + cx) * 25 + k. Kept on the heap: 838,500 bytes.
  std::vector<std::int32_t> integral(129 * 65 * 25);
  auto count = [&](int cx, int cy, int k) -> std::int32_t& {
    return integral[(cy * rowCells + cx) * 25 + k];
  };

  for (int cy = 0; cy <= 128; ++cy) {
    for (int cx = 0; cx <= 64; ++cx) {
      for (int k = 0; k < 25; ++k) count(cx, cy, k) = 0;
    }
  }
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::int32_t v = image[y * width + x];
      count(x + 1, y + 1, LiteralLabelBin(v)) = 1;
    }
  }
  for (int k = 0; k < 25; ++k) {
    for (int cy = 1; cy <= 128; ++cy) {
      for (int cx = 2; cx <= 64; ++cx) count(cx, cy, k) = count(cx, cy, k) + count(cx - 1, cy, k);
    }
  }
  for (int k = 0; k < 25; ++k) {
    for (int cy = 2; cy <= 128; ++cy) {
      for (int cx = 1; cx <= 64; ++cx) count(cx, cy, k) = count(cx, cy, k) + count(cx, cy - 1, k);
    }
  }

  std::vector<BlockHistogram> histograms;
  for (const Block& block : LiteralBlockLayout()) {
    const int x0 = block.x0;
    const int y0 = block.y0;
    const int x1 = x0 + block.side;
    const int y1 = y0 + block.side;
    BlockHistogram h;
    double sum = 0.0;
    for (int k = 0; k < 25; ++k) {
      const std::int32_t c =
          count(x1, y1, k) - count(x0, y1, k) - count(x1, y0, k) + count(x0, y0, k);
      h[k] = static_cast<double>(c);
      sum = sum + h[k];
    }
    for (int k = 0; k < 25; ++k) h[k] = h[k] / sum;
    histograms.push_back(h);
  }
  return histograms;
}

void LiteralPairFeatures(const std::vector<BlockHistogram>& histograms, std::span<double> out) {
  const int n = static_cast<int>(histograms.size());
  int f = 0;
  for (int a = 0; a <= n - 2; ++a) {
    for (int b = a + 1; b <= n - 1; ++b) {
      double acc = 0.0;
      for (int k = 0; k < 25; ++k) acc = acc + std::sqrt(histograms[b][k] * histograms[a][k]);
      out[f] = acc;
      f = f + 1;
    }
  }
}

}  // namespace trainer
