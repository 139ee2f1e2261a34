// The overlap of two boxes, on hand-worked cases.
#include "imaging/box.h"

#include <gtest/gtest.h>

namespace trainer {

namespace {

TEST(IntersectionOverUnion, HandWorkedCases) {
  struct Case {
    Box a, b;
    double expected;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0, 10, 10}, 1},
      {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.0 / 150},  // half of each
      {{0, 0, 10, 10}, {2, 2, 5, 5}, 0.25},          // one inside the other
      {{0, 0, 10, 10}, {10, 0, 10, 10}, 0},          // sharing an edge only
      {{0, 0, 10, 10}, {3, 20, 4, 4}, 0},
      {{2.5, 0, 5, 10}, {0, 0, 10, 10}, 0.5},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, 0},  // no area
      {{1, 1, 0, 0}, {1, 1, 0, 0}, 0},     // no area on either side, not 0 / 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntersectionOverUnion(c.a, c.b), c.expected) << c.a.x << " vs " << c.b.x;
    EXPECT_EQ(IntersectionOverUnion(c.b, c.a), c.expected) << c.b.x << " vs " << c.a.x;
  }
}

}  // namespace

}  // namespace trainer
