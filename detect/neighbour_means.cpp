#include "detect/neighbour_means.h"

#include <limits>
#include <numeric>

namespace trainer {

int NeighbourGridStep(int step) {
  return std::gcd(step, kNeighbourOffset);
}

int NeighbourReach(int step) {
  return kNeighbourOffset / NeighbourGridStep(step);
}

ScaleScores NeighbourMeans(const ScaleScores& fine, int step) {
  const int stride = step / NeighbourGridStep(step);  // fine windows between two of the step grid
  const int reach = NeighbourReach(step);
  ScaleScores entry;
  entry.scale = fine.scale;
  entry.width = fine.width;
  entry.height = fine.height;
  entry.grid = GridSize(fine.width, fine.height, step);
  const std::size_t count = std::size_t(entry.grid.columns) * entry.grid.rows;
  entry.scores.reserve(count);
  entry.means.reserve(count);
  const bool rejecting = !fine.rejectedAt.empty();
  if (rejecting) entry.rejectedAt.reserve(count);
  // With a trace, the survivors' neighbours' full scores.
  const std::vector<double>& scores = rejecting ? fine.full : fine.scores;
  for (int r = 0; r < entry.grid.rows; ++r) {
    const int fr = r * stride;
    for (int c = 0; c < entry.grid.columns; ++c) {
      const int fc = c * stride;
      const std::size_t at = std::size_t(fr) * fine.grid.columns + fc;
      entry.scores.push_back(fine.scores[at]);
      if (rejecting) {
        entry.rejectedAt.push_back(fine.rejectedAt[at]);
        if (fine.rejectedAt[at] != 0) {
          entry.means.push_back(std::numeric_limits<double>::quiet_NaN());
          continue;
        }
      }
      double sum = 0.0;
      int present = 0;
      for (int nr = fr - reach; nr <= fr + reach; nr += reach) {
        if (nr < 0 || nr >= fine.grid.rows) continue;
        for (int nc = fc - reach; nc <= fc + reach; nc += reach) {
          if (nc < 0 || nc >= fine.grid.columns) continue;
          sum += scores[std::size_t(nr) * fine.grid.columns + nc];
          ++present;
        }
      }
      entry.means.push_back(sum / present);
    }
  }
  return entry;
}

}  // namespace trainer
