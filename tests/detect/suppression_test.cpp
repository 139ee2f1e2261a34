// Greedy non-maximum suppression, on hand-worked cases, and the indexed one
// against the plain one on random and adversarial detections.
#include "detect/suppression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "reference/suppression_reference.h"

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

// The same detections in the same order, bit for bit.
void ExpectSameAsPlain(const std::vector<Detection>& detections, double maxOverlap,
                       const std::string& name) {
  const std::vector<Detection> plain = SuppressNonMaximaPlainly(detections, maxOverlap);
  const std::vector<Detection> fast = SuppressNonMaxima(detections, maxOverlap);
  ASSERT_EQ(fast.size(), plain.size()) << name << " at " << maxOverlap;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(Detection)), 0)
        << name << " at " << maxOverlap << ", kept #" << i;
  }
}

// Windows as the detector reports them: a grid per scale, boxes in scene pixels.
std::vector<Detection> Windows(std::mt19937_64& random, const std::vector<double>& scales,
                               int width, int height, int step, int scoreLevels) {
  std::uniform_int_distribution<int> score(0, scoreLevels - 1);
  std::vector<Detection> windows;
  for (const double f : scales) {
    for (int y = 0; y + 128 <= int(height * f); y += step) {
      for (int x = 0; x + 64 <= int(width * f); x += step) {
        windows.push_back({{x / f, y / f, 64 / f, 128 / f}, double(score(random)), f});
      }
    }
  }
  return windows;
}

const double kOverlaps[] = {0, 0.1, 1.0 / 3, 0.5, 0.7, 0.95, 1};

TEST(SuppressNonMaxima, SameAsPlainOnDetectorWindows) {
  std::mt19937_64 random(5);
  // Ties in score: few levels; many scales; steps of one pixel and more.
  const std::vector<Detection> sets[] = {
      Windows(random, {1}, 130, 190, 1, 4),
      Windows(random, {1.25, 1, 0.8}, 260, 300, 3, 1000),
      Windows(random, {2, 1.7, 1.5, 1.3, 1.1, 1, 0.93, 0.87, 0.8, 0.72, 0.66, 0.6, 0.51}, 200, 240,
              7, 7),
  };
  for (const std::vector<Detection>& set : sets) {
    for (const double overlap : kOverlaps) {
      ExpectSameAsPlain(set, overlap, "windows, " + std::to_string(set.size()));
    }
  }
}

TEST(SuppressNonMaxima, SameAsPlainOnRandomBoxes) {
  std::mt19937_64 random(6);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Detection> detections;
    const int count = 50 + trial * 10;
    for (int i = 0; i < count; ++i) {
      // Sides over several binary exponents, many just under a power of two;
      // corners on a coarse grid (so that boxes coincide or share edges), spread
      // out, or far from the origin where x + width rounds to a coarse grid.
      const double w = std::ldexp(0.5 + unit(random) * 0.5, 2 + int(unit(random) * 5));
      const double h = trial % 2 ? w * 2 : std::ldexp(0.5 + unit(random) * 0.5, 2 + trial % 5);
      Box box{unit(random) * 300, unit(random) * 300, w, h};
      if (trial % 3 == 1) {
        box.x = std::floor(unit(random) * 20) * 2.5;
        box.y = std::floor(unit(random) * 20) * 2.5;
      } else if (trial % 3 == 2) {
        box = {1e15 + std::floor(unit(random) * 16) * 0.125, std::floor(unit(random) * 8) * 0.125,
               0.1 + unit(random) * 0.5, 0.1 + unit(random) * (trial % 2 ? 0.2 : 1)};
      }
      detections.push_back({box, std::floor(unit(random) * 5), 1});
    }
    for (const double overlap : kOverlaps) ExpectSameAsPlain(detections, overlap, "random");
    ExpectSameAsPlain(detections, unit(random), "random");
  }
}

TEST(SuppressNonMaxima, SameAsPlainOnAdversarialBoxes) {
  std::mt19937_64 random(7);
  const double tiny = std::numeric_limits<double>::denorm_min();
  const Box a{0.1, 0.2, 0.3, 0.7};
  std::vector<Detection> identical(300, Detection{a, 1, 1});
  // Overlaps exactly at the limit: the limits are the pairs' own overlaps.
  std::vector<Detection> pairs;
  std::vector<double> limits;
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 200; ++i) {
    const Box b{unit(random) * 30, unit(random) * 30, 8 + unit(random), 16 + unit(random)};
    pairs.push_back({b, double(i % 3), 1});
    if (i > 0 && limits.size() < 8) {
      const double overlap = IntersectionOverUnion(b, pairs[i - 1].box);
      if (overlap > 0) limits.push_back(overlap);
    }
  }
  // Boxes whose arithmetic rounds: far from the origin, tiny, huge, of no area,
  // not finite; among ordinary ones.
  std::vector<Detection> odd = {
      {{1e15, 0, 0.3, 0.3}, 3, 1},
      {{1e15, 0, 0.3, 0.3}, 3, 1},
      {{1e15 + 0.125, 0, 0.3, 0.3}, 2, 1},
      {{1e300, 1e300, 1e300, 1e300}, 1, 1},
      {{0, 0, 1e-300, 1e-300}, 1, 1},
      {{0, 0, 1e-300, 2e-300}, 0, 1},
      {{0, 0, tiny, tiny}, 5, 1},
      {{0, 0, 0, 5}, 5, 1},
      {{0, 0, 5, 5}, 4, 1},
      {{1, 1, 5, 5}, 4, 1},
      {{0, 0, std::numeric_limits<double>::infinity(), 5}, 4, 1},
      {{std::numeric_limits<double>::quiet_NaN(), 0, 5, 5}, 4, 1},
      {{0.1, 0.2, 0.30000000000000004, 0.7}, 1, 1},
      {a, 1, 1},
  };
  for (const double overlap : kOverlaps) {
    ExpectSameAsPlain(identical, overlap, "identical");
    ExpectSameAsPlain(odd, overlap, "odd");
  }
  for (const double overlap : limits) ExpectSameAsPlain(pairs, overlap, "at the limit");
  for (const double overlap : {-0.5, 1.5, 1 + 1e-16, 1e-300}) {
    ExpectSameAsPlain(odd, overlap, "odd");
    ExpectSameAsPlain(pairs, overlap, "pairs");
  }
}

}  // namespace

}  // namespace trainer
