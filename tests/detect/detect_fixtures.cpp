#include "detect_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "features/block_layout.h"
#include "features/cell_grid.h"
#include "features/feature_pair.h"

namespace trainer {

namespace {

LookupTable RandomTable(std::mt19937_64& random) {
  LookupTable table;
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (BinPair& bin : table.bins) {
    switch (kind(random)) {
      case 0:
        bin = {0.0, 0.0};
        break;
      case 1:
        bin.neg = bin.pos = unit(random);
        break;
      case 2:
        bin = {std::pow(10.0, -20.0 * unit(random)), unit(random)};
        break;
      default:
        bin = {unit(random), unit(random)};
    }
  }
  return table;
}

}  // namespace

Model RandomDetectModel(std::mt19937_64& random, int rounds) {
  Model model;
  std::uniform_int_distribution<int> feature(0, kFeatureCount - 1);
  for (int r = 0; r < rounds; ++r) {
    model.features.push_back(r % 7 == 6 ? model.features[r - 3] : feature(random));
    model.tables.push_back(RandomTable(random));
  }
  return model;
}

int BlockIndex(int x0, int y0, int side) {
  int first = 0;
  for (int s = kCellSide; s < side; s += kCellSide) {
    first += ((kImageHeight - s) / kCellSide + 1) * ((kImageWidth - s) / kCellSide + 1);
  }
  return first + (y0 / kCellSide) * ((kImageWidth - side) / kCellSide + 1) + x0 / kCellSide;
}

Model ShiftedFamiliesModel(std::mt19937_64& random, int rounds) {
  Model model;
  std::uniform_int_distribution<int> feature(0, kFeatureCount - 1);
  std::uniform_int_distribution<int> members(1, 4);
  while (static_cast<int>(model.features.size()) < rounds) {
    const BlockPair pair = FeatureBlocks(feature(random));
    const Block a = BlockAt(pair.a);
    const Block b = BlockAt(pair.b);
    // The shifts, in cells, that keep both blocks in the window.
    const int left = std::min(a.x0, b.x0) / kCellSide;
    const int right = (kImageWidth - std::max(a.x0 + a.side, b.x0 + b.side)) / kCellSide;
    const int up = std::min(a.y0, b.y0) / kCellSide;
    const int down = (kImageHeight - std::max(a.y0 + a.side, b.y0 + b.side)) / kCellSide;
    std::uniform_int_distribution<int> dx(-left, right);
    std::uniform_int_distribution<int> dy(-up, down);
    for (int m = members(random); m > 0 && static_cast<int>(model.features.size()) < rounds; --m) {
      const int x = dx(random) * kCellSide;
      const int y = dy(random) * kCellSide;
      // The same shift keeps the two blocks' order in the layout.
      model.features.push_back(PairFeatureIndex(BlockIndex(a.x0 + x, a.y0 + y, a.side),
                                                BlockIndex(b.x0 + x, b.y0 + y, b.side)));
      model.tables.push_back(RandomTable(random));
    }
  }
  return model;
}

GrayImage SquaresScene(std::mt19937_64& random, int width, int height) {
  GrayImage squares{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  std::uniform_int_distribution<int> side(0, 8);
  std::uniform_int_distribution<int> label(0, 2);
  for (int cy = 0; cy < squares.height; cy += 8) {
    for (int cx = 0; cx < squares.width; cx += 8) {
      const int n = side(random);
      const int x0 = std::uniform_int_distribution<int>(0, 8 - n)(random);
      const int y0 = std::uniform_int_distribution<int>(0, 8 - n)(random);
      const auto outer = static_cast<std::uint8_t>(40 * label(random));
      const auto inner = static_cast<std::uint8_t>(40 * label(random) + 120);
      for (int y = cy; y < std::min(cy + 8, squares.height); ++y) {
        for (int x = cx; x < std::min(cx + 8, squares.width); ++x) {
          const bool in = x - cx >= x0 && x - cx < x0 + n && y - cy >= y0 && y - cy < y0 + n;
          squares.pixels[std::size_t(y) * squares.width + x] = in ? inner : outer;
        }
      }
    }
  }
  return squares;
}

GrayImage RectangleScene(std::mt19937_64& random, int width, int height, int rectangles,
                         int maxSide, int noisePatches) {
  GrayImage scene{width, height, std::vector<std::uint8_t>(std::size_t(width) * height)};
  std::uniform_int_distribution<int> label(0, 255);
  std::fill(scene.pixels.begin(), scene.pixels.end(), static_cast<std::uint8_t>(label(random)));
  const auto paint = [&](int x0, int y0, int w, int h, bool noise) {
    const std::uint8_t value = static_cast<std::uint8_t>(label(random));
    for (int y = std::max(0, y0); y < std::min(height, y0 + h); ++y) {
      for (int x = std::max(0, x0); x < std::min(width, x0 + w); ++x) {
        scene.pixels[std::size_t(y) * width + x] =
            noise ? static_cast<std::uint8_t>(label(random)) : value;
      }
    }
  };
  std::uniform_int_distribution<int> side(4, maxSide);
  std::uniform_int_distribution<int> left(-maxSide / 2, width - 1);
  std::uniform_int_distribution<int> top(-maxSide / 2, height - 1);
  for (int i = 0; i < rectangles; ++i)
    paint(left(random), top(random), side(random), side(random), false);
  for (int i = 0; i < noisePatches; ++i) paint(left(random), top(random), 40, 40, true);
  return scene;
}

namespace {

// The value "%f" writes for x, read back.
double SixDecimals(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", x);
  return std::strtod(text, nullptr);
}

}  // namespace

Model RandomStoredModel(std::mt19937_64& random, int rounds) {
  Model model = RandomDetectModel(random, rounds);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (LookupTable& table : model.tables) {
    double posSum = 0.0;
    double negSum = 0.0;
    for (BinPair& bin : table.bins) {
      // Some bins empty in one class, as after training on separable values.
      bin = {unit(random) < 0.2 ? 0.0 : unit(random), unit(random) < 0.2 ? 0.0 : unit(random)};
      posSum += bin.pos;
      negSum += bin.neg;
    }
    for (BinPair& bin : table.bins) {
      bin = {SixDecimals(bin.neg / negSum), SixDecimals(bin.pos / posSum)};
    }
  }
  return model;
}

void WriteModelFiles(const std::filesystem::path& workDir, const Model& model) {
  std::filesystem::create_directories(workDir / "OUTPUT");
  std::filesystem::create_directories(workDir / ".OUTPUT" / "LUT");
  std::ofstream features(workDir / "OUTPUT" / "boost.dat", std::ios::binary);
  std::ofstream overlaps(workDir / "OUTPUT" / "EvaluatedValue.dat", std::ios::binary);
  char line[64];
  for (std::size_t r = 0; r < model.features.size(); ++r) {
    std::snprintf(line, sizeof line, "%4d\r\n", model.features[r]);
    features << line;
    double overlap = 0.0;
    std::ofstream table(LookupTablePath(workDir, static_cast<int>(r)), std::ios::binary);
    for (int b = 0; b < kFeatureBins; ++b) {
      const BinPair& bin = model.tables[r].bins[b];
      overlap += std::sqrt(bin.neg * bin.pos);
      std::snprintf(line, sizeof line, "%d %f %f\r\n", b, bin.pos, bin.neg);
      table << line;
    }
    std::snprintf(line, sizeof line, "%f\r\n", overlap);
    overlaps << line;
  }
}

void WritePgm(const std::filesystem::path& path, const GrayImage& image) {
  std::ofstream(path, std::ios::binary) << "P5\n"
                                        << image.width << " " << image.height << "\n255\n"
                                        << std::string(image.pixels.begin(), image.pixels.end());
}

}  // namespace trainer
