#include "detect/suppression.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace trainer {

namespace {

// Why a kept box b can be passed over for a candidate a. Let w' = (x + w) - x
// as computed, which bounds every computed overlap width of the box from
// above. For boxes with |w' - w| <= 2^-40 w (and likewise for heights) and no
// product that underflows or overflows, following the rounding of every step
// of IntersectionOverUnion shows that a computed overlap above t >= 0 needs
//   min(wa, wb) > s (1 - eta) max(wa, wb)   and   |xa - xb| < (1 - s + eta) max(wa, wb),
// and the same of the heights and y, with s = t - 2^-260 (what an underflowing
// intersection can add) and eta = 2^-30, more than 2^5 times the rounding's
// worst share. Boxes are grouped by the binary exponents of their width and
// height, and within a group by the cell of their corner, cells twice as
// wide and high as the position bound for the group's widest box, so that a
// candidate looks into at most 2 x 2 cells of each group whose sizes can pass.
constexpr double kEta = 0x1p-30;
constexpr double kRegularSlack = 0x1p-40;
constexpr double kSmallestSide = 0x1p-400;
constexpr double kLargestSide = 0x1p400;
constexpr double kFarthestCorner = 0x1p20;  // in sides of the box
constexpr double kUnderflowShare = 0x1p-260;
// Beyond this a cell number is not taken as an integer; the group is scanned.
constexpr double kLargestCell = 0x1p60;

bool SideIsRegular(double origin, double side) {
  if (!(side >= kSmallestSide && side <= kLargestSide)) return false;
  if (!(std::fabs(origin) <= kFarthestCorner * side)) return false;
  return std::fabs(((origin + side) - origin) - side) <= kRegularSlack * side;
}

bool IsRegular(const Box& box) {
  return SideIsRegular(box.x, box.width) && SideIsRegular(box.y, box.height);
}

bool SameBits(const Box& a, const Box& b) {
  return std::memcmp(&a, &b, sizeof(Box)) == 0;
}

struct CellKey {
  std::int64_t x, y;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  std::size_t operator()(const CellKey& key) const {
    const std::uint64_t mixed =
        std::uint64_t(key.x) * 0x9E3779B97F4A7C15ull ^
        (std::uint64_t(key.y) + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return std::size_t(mixed ^ (mixed >> 29));
  }
};

// The kept boxes of one width exponent and one height exponent (frexp's, so
// widths in [2^(e-1), 2^e)), each box once however often it was kept.
struct Group {
  int widthExponent = 0;
  int heightExponent = 0;
  double cellWidth = 0;
  double cellHeight = 0;
  std::vector<Box> boxes;
  std::unordered_map<CellKey, std::vector<Box>, CellHash> cells;
};

class KeptIndex {
 public:
  explicit KeptIndex(double maxOverlap)
      : maxOverlap_(maxOverlap), s_(std::max(0.0, maxOverlap - kUnderflowShare)) {}

  // Whether a kept box overlaps box by more than maxOverlap. Precondition:
  // box is regular.
  bool Covers(const Box& box) const {
    for (const Box& kept : irregular_) {
      if (IntersectionOverUnion(box, kept) > maxOverlap_) return true;
    }
    const double sizeFactor = s_ * (1 - 2 * kEta);
    const double reach = 1 - s_ + kEta;
    for (const Group& group : groups_) {
      const double widest = std::ldexp(1.0, group.widthExponent);
      const double highest = std::ldexp(1.0, group.heightExponent);
      if (widest < sizeFactor * box.width || widest * 0.5 * sizeFactor > box.width) continue;
      if (highest < sizeFactor * box.height || highest * 0.5 * sizeFactor > box.height) continue;
      const double rx = std::max(box.width, widest) * reach;
      const double ry = std::max(box.height, highest) * reach;
      const double x0 = std::floor((box.x - rx) / group.cellWidth);
      const double x1 = std::floor((box.x + rx) / group.cellWidth);
      const double y0 = std::floor((box.y - ry) / group.cellHeight);
      const double y1 = std::floor((box.y + ry) / group.cellHeight);
      const bool scan =
          std::max({std::fabs(x0), std::fabs(x1), std::fabs(y0), std::fabs(y1)}) > kLargestCell ||
          (x1 - x0 + 1) * (y1 - y0 + 1) > double(group.boxes.size());
      if (scan) {
        for (const Box& kept : group.boxes) {
          if (IntersectionOverUnion(box, kept) > maxOverlap_) return true;
        }
        continue;
      }
      for (auto cy = std::int64_t(y0); cy <= std::int64_t(y1); ++cy) {
        for (auto cx = std::int64_t(x0); cx <= std::int64_t(x1); ++cx) {
          const auto cell = group.cells.find({cx, cy});
          if (cell == group.cells.end()) continue;
          for (const Box& kept : cell->second) {
            if (IntersectionOverUnion(box, kept) > maxOverlap_) return true;
          }
        }
      }
    }
    return false;
  }

  void Add(const Box& box, bool regular) {
    if (!regular) {
      irregular_.push_back(box);
      return;
    }
    int widthExponent = 0, heightExponent = 0;
    std::frexp(box.width, &widthExponent);
    std::frexp(box.height, &heightExponent);
    Group& group = GroupOf(widthExponent, heightExponent);
    std::vector<Box>& cell = group.cells[{std::int64_t(std::floor(box.x / group.cellWidth)),
                                          std::int64_t(std::floor(box.y / group.cellHeight))}];
    if (std::any_of(cell.begin(), cell.end(), [&](const Box& b) { return SameBits(b, box); })) {
      return;  // a box equal to this one gives every candidate the same overlap
    }
    cell.push_back(box);
    group.boxes.push_back(box);
  }

 private:
  Group& GroupOf(int widthExponent, int heightExponent) {
    for (Group& group : groups_) {
      if (group.widthExponent == widthExponent && group.heightExponent == heightExponent) {
        return group;
      }
    }
    Group& group = groups_.emplace_back();
    group.widthExponent = widthExponent;
    group.heightExponent = heightExponent;
    const double reach = 1 - s_ + kEta;
    group.cellWidth = 2 * std::ldexp(1.0, widthExponent) * reach;
    group.cellHeight = 2 * std::ldexp(1.0, heightExponent) * reach;
    return group;
  }

  double maxOverlap_;
  double s_;
  std::vector<Box> irregular_;
  std::vector<Group> groups_;
};

}  // namespace

std::vector<Detection> SuppressNonMaxima(std::vector<Detection> detections, double maxOverlap) {
  std::stable_sort(detections.begin(), detections.end(),
                   [](const Detection& a, const Detection& b) { return a.score > b.score; });
  std::vector<Detection> kept;
  const auto coveredByAnyKept = [&](const Detection& candidate) {
    return std::any_of(kept.begin(), kept.end(), [&](const Detection& k) {
      return IntersectionOverUnion(candidate.box, k.box) > maxOverlap;
    });
  };
  if (!(maxOverlap >= 0 && maxOverlap <= 1)) {
    for (const Detection& candidate : detections) {
      if (!coveredByAnyKept(candidate)) kept.push_back(candidate);
    }
    return kept;
  }
  KeptIndex index(maxOverlap);
  for (const Detection& candidate : detections) {
    const Box& box = candidate.box;
    // A box of no area overlaps nothing, so it is kept and covers nothing.
    if (box.width * box.height == 0) {
      kept.push_back(candidate);
      continue;
    }
    const bool regular = IsRegular(box);
    if (regular ? index.Covers(box) : coveredByAnyKept(candidate)) continue;
    kept.push_back(candidate);
    index.Add(box, regular);
  }
  return kept;
}

}  // namespace trainer
