// Which positives a trace keeps and the floors it takes over them, and the
// trace file read back exactly or refused with the line that is wrong.
#include "detect/rejection_trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace trainer {

namespace {

// Three rounds; rows are positives, the last column the full score.
const std::vector<double> kStaged = {
    0.5,  1.0, 2.0,   // 0: full 2
    -1.0, 0.0, 0.0,   // 1: full 0, exactly at the threshold
    3.0,  2.0, 2.0,   // 2: full 2, tied with 0
    -5.0, 1.0, -0.5,  // 3: below the threshold, never kept
    0.0,  4.0, 3.0,   // 4: full 3, the highest
};

TEST(CalibrateRejectionTrace, KeepsTheHighestFullScoresAndTakesTheirLeastPartialScores) {
  struct Case {
    double keep;
    int kept;
    std::vector<double> thresholds;
  };
  // Reaching 0: positives 4, 0, 2, 1 by full score, the tie in the set's order.
  const Case cases[] = {
      {1.0, 4, {-1.0, 0.0, 0.0}}, {0.75, 3, {0.0, 1.0, 2.0}},  // ceil(0.75 * 4) = 3: 4, 0, 2
      {0.5, 2, {0.0, 1.0, 2.0}},                               // 4, 0
      {0.3, 2, {0.0, 1.0, 2.0}},                               // ceil(1.2) = 2
      {0.01, 1, {0.0, 4.0, 3.0}},                              // at least one: positive 4
  };
  for (const Case& c : cases) {
    RejectionTrace trace;
    ASSERT_EQ(CalibrateRejectionTrace(kStaged, 5, 3, 0.0, c.keep, 0.0, trace).message(), "");
    EXPECT_EQ(trace.positives, 5);
    EXPECT_EQ(trace.reaching, 4);
    EXPECT_EQ(trace.kept, c.kept) << c.keep;
    EXPECT_EQ(trace.thresholds, c.thresholds) << c.keep;
  }
}

TEST(CalibrateRejectionTrace, TakesTheMarginOffEveryFloor) {
  RejectionTrace trace;
  ASSERT_EQ(CalibrateRejectionTrace(kStaged, 5, 3, 0.0, 1.0, 0.5, trace).message(), "");
  EXPECT_EQ(trace.thresholds, (std::vector<double>{-1.5, -0.5, -0.5}));
  EXPECT_EQ(trace.margin, 0.5);
}

TEST(CalibrateRejectionTrace, FailsWhenNoPositiveReachesTheThreshold) {
  RejectionTrace trace;
  const Status status = CalibrateRejectionTrace(kStaged, 5, 3, 3.5, 1.0, 0.0, trace);
  EXPECT_EQ(status.message(), "no calibration positive reaches the threshold 3.5 (of 5 scored)");
}

RejectionTrace Example() {
  RejectionTrace trace;
  trace.model = "work dir";
  trace.calibrationSet = "/data/held out/BoostingData/posDat_64x128";
  trace.trainingPositives = true;
  trace.positives = 1024;
  trace.reaching = 1000;
  trace.kept = 990;
  trace.threshold = -0.1;
  trace.keepFraction = 0.99;
  trace.margin = 2.5;
  trace.thresholds = {0.1, -1e-300, std::nextafter(2.0, 3.0), -17.25};
  return trace;
}

TEST(RejectionTraceFile, ReadsBackEveryFieldAndEveryBit) {
  const RejectionTrace written = Example();
  const std::string text = FormatRejectionTrace(written);
  EXPECT_TRUE(text.starts_with("rejection_trace 1\nmodel work dir\n")) << text;
  RejectionTrace read;
  ASSERT_EQ(ParseRejectionTrace(text, "t.txt", read).message(), "");
  EXPECT_EQ(read.model, written.model);
  EXPECT_EQ(read.calibrationSet, written.calibrationSet);
  EXPECT_TRUE(read.trainingPositives);
  EXPECT_EQ(read.positives, 1024);
  EXPECT_EQ(read.reaching, 1000);
  EXPECT_EQ(read.kept, 990);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(read.threshold), std::bit_cast<std::uint64_t>(-0.1));
  EXPECT_EQ(read.keepFraction, 0.99);
  EXPECT_EQ(read.margin, 2.5);
  ASSERT_EQ(read.thresholds.size(), written.thresholds.size());
  for (std::size_t t = 0; t < read.thresholds.size(); ++t) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read.thresholds[t]),
              std::bit_cast<std::uint64_t>(written.thresholds[t]));
  }
}

TEST(RejectionTraceFile, RefusesAMalformedFileNamingTheLine) {
  const std::string good = FormatRejectionTrace(Example());
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "t.txt: line 1: not a rejection trace (expected 'rejection_trace 1')"},
      {replaced("rejection_trace 1", "rejection_trace 2"),
       "t.txt: line 1: not a rejection trace (expected 'rejection_trace 1')"},
      {replaced("kept 990", "kept -3"), "t.txt: line 7: 'kept' is not a count"},
      {replaced("keep_fraction 0.98999999999999999", "keep_fraction nan"),
       "t.txt: line 9: 'keep_fraction' is not a finite number"},
      {replaced("training_positives yes", "training_positives maybe"),
       "t.txt: line 4: 'training_positives' is neither yes nor no"},
      {replaced("threshold", "limit"), "t.txt: line 8: expected 'threshold ...'"},
      {replaced("rounds 4", "rounds 5"), "t.txt: line 16: expected 5 round lines, found 4"},
      {replaced("rounds 4", "rounds 3"), "t.txt: line 15: expected 3 round lines, found 4"},
      {replaced("rounds 4", "rounds 0"), "t.txt: line 11: a trace has at least one round"},
      {replaced("3 2.0000000000000004", "4 2.0000000000000004"),
       "t.txt: line 14: expected '3 THETA' with a finite THETA"},
      {replaced("-17.25", "inf"), "t.txt: line 15: expected '4 THETA' with a finite THETA"},
  };
  for (const Case& c : cases) {
    RejectionTrace read;
    EXPECT_EQ(ParseRejectionTrace(c.text, "t.txt", read).message(), c.message) << c.text;
  }
}

}  // namespace

}  // namespace trainer
