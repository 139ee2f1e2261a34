// Greedy non-maximum suppression, on hand-worked cases.
#include "detect/suppression.h"

#include <gtest/gtest.h>

#include <vector>

namespace trainer {

namespace {

TEST(SuppressNonMaxima, HandWorkedCases) {
  // IoU(a, b) = 1/3, IoU(a, c) = 9/11, IoU(a, d) = 1/4, IoU(d, e) = 1/4, IoU(a, e) = 0.
  const Box a{0, 0, 10, 10}, b{5, 0, 10, 10}, c{1, 0, 10, 10}, d{6, 0, 10, 10}, e{12, 0, 10, 10},
      far{100, 0, 10, 10};
  struct Case {
    const char* name;
    std::vector<Detection> detections;
    double maxOverlap;
    std::vector<int> kept;  // indices into detections, in the order returned
  };
  const Case cases[] = {
      {"none", {}, 0.5, {}},
      {"by descending score", {{a, 1, 1.25}, {far, 3, 0.8}, {e, 2, 1}}, 0.5, {1, 2, 0}},
      {"the lower of an overlapping pair goes", {{a, 1}, {b, 2}}, 0.3, {1}},
      {"overlap exactly at the limit stays", {{a, 1}, {b, 2}}, 1.0 / 3, {1, 0}},
      {"equal scores: the earlier one wins", {{far, 1}, {c, 2}, {a, 2}}, 0.5, {1, 0}},
      {"only kept ones suppress", {{a, 3}, {d, 2}, {e, 1}}, 0.2, {0, 2}},
      {"negative scores too", {{a, -2}, {c, -1}}, 0.5, {1}},
  };
  for (const Case& c : cases) {
    const std::vector<Detection> kept = SuppressNonMaxima(c.detections, c.maxOverlap);
    ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const Detection& expected = c.detections[c.kept[i]];
      EXPECT_EQ(kept[i].score, expected.score) << c.name << " #" << i;
      EXPECT_EQ(kept[i].box.x, expected.box.x) << c.name << " #" << i;
      EXPECT_EQ(kept[i].scale, expected.scale) << c.name << " #" << i;
    }
  }
}

}  // namespace

}  // namespace trainer
