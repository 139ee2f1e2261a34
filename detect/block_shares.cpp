#include "detect/block_shares.h"

#include <array>
#include <bit>
#include <cmath>

#include "features/cell_grid.h"

namespace trainer {

const std::vector<double>& ShareTable(int side) {
  static const std::array<std::vector<double>, kCellColumns> tables = [] {
    std::array<std::vector<double>, kCellColumns> made;
    for (int n = 1; n <= kCellColumns; ++n) {
      const int s = n * kCellSide;
      const double area = static_cast<double>(s * s);
      made[n - 1].resize(s * s + 1);
      for (int c = 0; c <= s * s; ++c) made[n - 1][c] = static_cast<double>(c) / area;
    }
    return made;
  }();
  return tables[side / kCellSide - 1];
}

const std::vector<std::int32_t>& RootTable(int side) {
  static const std::array<std::vector<std::int32_t>, kCellColumns> tables = [] {
    std::array<std::vector<std::int32_t>, kCellColumns> made;
    for (int n = 1; n <= kCellColumns; ++n) {
      for (const double share : ShareTable(n * kCellSide)) {
        made[n - 1].push_back(
            static_cast<std::int32_t>(std::lround(std::sqrt(share) * kRootScale)));
      }
    }
    return made;
  }();
  return tables[side / kCellSide - 1];
}

ShareScale ShareScaleOf(int side) {
  const double area = static_cast<double>(side * side);
  const bool exact = std::has_single_bit(static_cast<unsigned>(side / kCellSide));
  return {exact, exact ? 1.0 / area : area};
}

}  // namespace trainer
