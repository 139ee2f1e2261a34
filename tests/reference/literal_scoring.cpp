#include "reference/literal_scoring.h"

#include <cmath>

#include "reference/boost_reference.h"

namespace trainer {

std::vector<double> LiteralStagedScores(std::span<const double> features,
                                        const std::vector<std::int32_t>& selected,
                                        const std::vector<LookupTable>& tables) {
  std::vector<double> staged;
  double score = 0.0;
  for (std::size_t r = 0; r < selected.size(); ++r) {
    const BinPair& bin = tables[r].bins[LiteralFeatureBin(features[selected[r]])];
    score = score + std::log((bin.pos + 1e-10) / (bin.neg + 1e-10)) * 0.5;
    staged.push_back(score);
  }
  return staged;
}

double LiteralAuc(std::span<const double> scores, int positiveCount) {
  std::uint64_t twice = 0;
  const int count = static_cast<int>(scores.size());
  for (int p = 0; p < positiveCount; ++p) {
    for (int n = positiveCount; n < count; ++n) {
      if (scores[p] > scores[n]) twice += 2;
      if (scores[p] == scores[n]) twice += 1;
    }
  }
  return static_cast<double>(twice) /
         (2.0 * static_cast<double>(positiveCount) * static_cast<double>(count - positiveCount));
}

}  // namespace trainer
