#include "scoring/roc.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace trainer {

Rates RatesAtZero(std::span<const double> scores, int positiveCount) {
  const int negativeCount = static_cast<int>(scores.size()) - positiveCount;
  int truePositives = 0;
  int falsePositives = 0;
  for (int i = 0; i < static_cast<int>(scores.size()); ++i) {
    if (scores[i] >= 0) ++(i < positiveCount ? truePositives : falsePositives);
  }
  return Rates{truePositives / static_cast<double>(positiveCount),
               falsePositives / static_cast<double>(negativeCount)};
}

double AreaUnderRoc(std::span<const double> scores, int positiveCount) {
  const std::int64_t negativeCount = static_cast<std::int64_t>(scores.size()) - positiveCount;
  std::vector<std::pair<double, bool>> ranked(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    ranked[i] = {scores[i], static_cast<int>(i) < positiveCount};
  }
  std::sort(ranked.begin(), ranked.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  // Twice the pair count, so that a tie adds a whole 1.
  std::uint64_t twiceWins = 0;
  std::uint64_t negativesBelow = 0;
  for (std::size_t start = 0; start < ranked.size();) {
    std::uint64_t positives = 0;
    std::uint64_t negatives = 0;
    std::size_t end = start;
    for (; end < ranked.size() && ranked[end].first == ranked[start].first; ++end) {
      ++(ranked[end].second ? positives : negatives);
    }
    twiceWins += positives * (2 * negativesBelow + negatives);
    negativesBelow += negatives;
    start = end;
  }
  return static_cast<double>(twiceWins) /
         (2.0 * static_cast<double>(positiveCount) * static_cast<double>(negativeCount));
}

}  // namespace trainer
