#include "detect/rejecting_rounds.h"

#include <bit>
#include <cmath>

#include "bins/feature_bin.h"
#include "features/label_bin.h"

namespace trainer {

namespace {

// A block's count in bin k: four corners of the prefix table, modulo 2^16.
std::uint16_t BlockCount(const std::uint16_t* corner, const BlockCorners& block, int k) {
  const std::uint16_t* c00 = corner + block.c00;
  return static_cast<std::uint16_t>(c00[block.right + block.down + k] - c00[block.down + k] -
                                    c00[block.right + k] + c00[k]);
}

thread_local RoundScratch roundScratch;

}  // namespace

double FeatureReference(const std::uint16_t* corner, const RoundCorners& round) {
  double acc = 0.0;
  for (int k = 0; k < kLabelBins; ++k) {
    const std::uint16_t a = BlockCount(corner, round.a, k);
    const std::uint16_t b = BlockCount(corner, round.b, k);
    if (a != 0 && b != 0) acc = acc + std::sqrt(round.b.shares[b] * round.a.shares[a]);
  }
  return acc;
}

double FeatureOfCounts(const std::uint16_t* a, const std::uint16_t* b, std::uint32_t both,
                       const RoundCorners& round) {
  double acc = 0.0;
  for (; both != 0; both &= both - 1) {
    const int k = std::countr_zero(both);
    acc = acc + std::sqrt(round.b.shares[b[k]] * round.a.shares[a[k]]);
  }
  return acc;
}

void ScoreRowReference(const RejectionRounds& rounds, const RejectionRow& row) {
  const std::size_t roundCount = rounds.thresholds.size();
  for (std::size_t w = 0; w < row.windows.size(); ++w) {
    const std::uint16_t* corner = row.counts + row.windows[w];
    double score = 0.0;
    std::int32_t rejectedAt = 0;
    for (std::size_t t = 0; t < roundCount; ++t) {
      score += rounds.plan.confidences[t][FeatureBin(FeatureReference(corner, row.rounds[t]))];
      if (score < rounds.thresholds[t]) {
        rejectedAt = static_cast<std::int32_t>(t + 1);
        break;
      }
    }
    row.scores[w] = score;
    row.rejectedAt[w] = rejectedAt;
  }
}

void RoundScratch::Start(const RejectionRow& row) {
  constexpr std::size_t kPast = 16;
  const std::size_t n = row.windows.size();
  ids.assign(n + kPast, 0);
  corners.assign(n + kPast, row.windows[0]);
  for (std::size_t w = 0; w < n; ++w) {
    ids[w] = static_cast<std::uint32_t>(w);
    corners[w] = row.windows[w];
  }
  partial.assign(n + kPast, 0.0);
  bins.assign(n + kPast, 0);
  rejectedIds.assign(n + kPast, 0);
  rejectedScores.assign(n + kPast, 0.0);
  rejectedRounds.assign(n + kPast, 0);
  rejected = 0;
}

void ScoreRowByRounds(const RejectionRounds& rounds, const RejectionRow& row, RoundFunction round) {
  if (row.windows.empty()) return;
  RoundScratch& scratch = roundScratch;
  scratch.Start(row);
  std::size_t living = row.windows.size();
  for (std::size_t t = 0; t < rounds.thresholds.size() && living > 0; ++t) {
    living = round(rounds, row, t, scratch, living);
  }
  for (std::size_t i = 0; i < living; ++i) {
    row.scores[scratch.ids[i]] = scratch.partial[i];
    row.rejectedAt[scratch.ids[i]] = 0;
  }
  for (std::size_t k = 0; k < scratch.rejected; ++k) {
    row.scores[scratch.rejectedIds[k]] = scratch.rejectedScores[k];
    row.rejectedAt[scratch.rejectedIds[k]] = scratch.rejectedRounds[k];
  }
}

}  // namespace trainer
