// Matching, precision, recall and average precision on hand-worked rankings.
#include "detect/detection_quality.h"

#include <gtest/gtest.h>

#include <vector>

namespace trainer {

namespace {

TEST(EvaluateDetections, HandWorkedCases) {
  const Box t0{0, 0, 10, 10}, t1{100, 0, 10, 10}, t2{200, 0, 10, 10};
  const Box miss{500, 500, 10, 10};
  struct Case {
    const char* name;
    std::vector<Detection> detections;
    std::vector<Box> truth;
    int truePositives, falsePositives;
    double precision, recall, averagePrecision;
    double minOverlap = 0.5;
  };
  const Case cases[] = {
      {"all found", {{t0, 0.9}, {t1, 0.8}}, {t0, t1}, 2, 0, 1, 1, 1},
      // Precisions 1, 1/2, 2/3 interpolate to 1, 2/3, 2/3 at recalls 1/3 and 2/3.
      {"a miss between hits",
       {{t0, 0.9}, {miss, 0.8}, {t1, 0.7}},
       {t0, t1, t2},
       2,
       1,
       2.0 / 3,
       2.0 / 3,
       1.0 / 3 + 2.0 / 9},
      // Precisions 0, 1/2, 2/3: the first hit's is raised to the 2/3 reached later.
      {"precision that rises again is interpolated",
       {{miss, 0.9}, {t0, 0.8}, {t1, 0.7}},
       {t0, t1},
       2,
       1,
       2.0 / 3,
       1,
       2.0 / 3},
      {"a truth box hit twice",
       {{t0, 0.9}, {t0, 0.8}, {t1, 0.7}},
       {t0, t1},
       2,
       1,
       2.0 / 3,
       1,
       0.5 + 1.0 / 3},
      {"ranked by score, not by order", {{miss, 0.1}, {t0, 0.9}}, {t0}, 1, 1, 0.5, 1, 1},
      {"equal scores: the miss listed first ranks first",
       {{miss, 0.5}, {t0, 0.5}},
       {t0},
       1,
       1,
       0.5,
       1,
       0.5},
      {"equal scores: the hit listed first ranks first",
       {{t0, 0.5}, {miss, 0.5}},
       {t0},
       1,
       1,
       0.5,
       1,
       1},
      {"no detections", {}, {t0, t1}, 0, 0, 0, 0, 0},
      {"no truth", {{t0, 0.9}, {miss, 0.2}}, {}, 0, 2, 0, 0, 0},
      {"overlap exactly at the limit matches", {{{0, 0, 10, 5}, 1}}, {t0}, 1, 0, 1, 1, 1},
      {"overlap just below the limit does not", {{{0, 0, 10, 4.9}, 1}}, {t0}, 0, 1, 0, 0, 0},
      // The first detection overlaps both boxes, the second more (9/11 against 3/17);
      // had it taken the first box, the second detection would be left without one.
      {"the best overlapping box is taken",
       {{{7, 0, 10, 10}, 0.9}, {{-2, 0, 10, 10}, 0.8}},
       {{0, 0, 10, 10}, {8, 0, 10, 10}},
       2,
       0,
       1,
       1,
       1,
       0.1},
  };
  for (const Case& c : cases) {
    const DetectionQuality q = EvaluateDetections(c.detections, c.truth, c.minOverlap);
    EXPECT_EQ(q.truthCount, static_cast<int>(c.truth.size())) << c.name;
    EXPECT_EQ(q.detectionCount, static_cast<int>(c.detections.size())) << c.name;
    EXPECT_EQ(q.truePositives, c.truePositives) << c.name;
    EXPECT_EQ(q.falsePositives, c.falsePositives) << c.name;
    EXPECT_DOUBLE_EQ(q.precision, c.precision) << c.name;
    EXPECT_DOUBLE_EQ(q.recall, c.recall) << c.name;
    EXPECT_DOUBLE_EQ(q.averagePrecision, c.averagePrecision) << c.name;
  }
}

// Boxes of different scenes never match, however they overlap; the ranking is one.
TEST(EvaluateDetections, SeveralScenesRankTogetherAndMatchApart) {
  const Box t0{0, 0, 10, 10}, miss{500, 500, 10, 10};
  const std::vector<Box> truthA = {t0}, truthB = {t0};
  const std::vector<Detection> inA = {{t0, 0.9}}, inB = {{t0, 0.8}, {miss, 0.85}};
  const SceneDetections scenes[] = {{inA, truthA}, {inB, truthB}};
  const DetectionQuality q = EvaluateDetections(scenes, 0.5);
  EXPECT_EQ(q.truthCount, 2);
  EXPECT_EQ(q.detectionCount, 3);
  EXPECT_EQ(q.truePositives, 2);
  EXPECT_EQ(q.falsePositives, 1);
  EXPECT_DOUBLE_EQ(q.precision, 2.0 / 3);
  EXPECT_DOUBLE_EQ(q.recall, 1);
  // Ranking: hit in A (precision 1), miss in B (1/2), hit in B (2/3).
  EXPECT_DOUBLE_EQ(q.averagePrecision, 0.5 + 1.0 / 3);
}

}  // namespace

}  // namespace trainer
