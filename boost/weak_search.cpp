#include "boost/weak_search.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "boost/tile_kernel.h"
#include "common/cpu_count.h"

namespace trainer {

namespace {

struct SearchScratch {
  TileSums sums;
  std::array<double, BinStore::kTileFeatures> criteria;
  CriteriaScratch criteriaScratch;
};

// What a strict '<' scan from the start value keeps over the given criteria.
WeakChoice ScanTile(const std::array<double, BinStore::kTileFeatures>& criteria, int first,
                    int count) {
  WeakChoice best{0, kStartCriterion};
  for (int k = 0; k < count; ++k) {
    if (criteria[k] < best.criterion) best = {first + k, criteria[k]};
  }
  return best;
}

}  // namespace

WeakChoice SearchWeakClassifier(const BinStore& store, std::span<const double> weights,
                                int positiveCount, int threads) {
  static const TileKernel& fastest = FastestKernel(TileKernels());
  return SearchWeakClassifier(store, weights, positiveCount, threads, fastest);
}

WeakChoice SearchWeakClassifier(const BinStore& store, std::span<const double> weights,
                                int positiveCount, int threads, const TileKernel& kernel) {
  const auto accumulate = kernel.run;
  const int tileCount = store.tileCount();
  // Tiles finish in any order on any thread; keeping each tile's own winner and
  // merging them in tile order afterwards makes the result independent of both.
  std::vector<WeakChoice> tileBest(tileCount);
#pragma omp parallel num_threads(threads)
  {
    PlaceThisThread();
    // 40 KiB per thread, kept off the worker threads' stacks (see CriteriaScratch).
    const auto scratch = std::make_unique<SearchScratch>();
    TileSums& sums = scratch->sums;
    std::array<double, BinStore::kTileFeatures>& criteria = scratch->criteria;
#pragma omp for schedule(dynamic)
    for (int t = 0; t < tileCount; ++t) {
      accumulate(store.Tile(t), weights, positiveCount, sums);
      TileCriteria(sums, criteria, scratch->criteriaScratch);
      const int first = t * BinStore::kTileFeatures;
      const int count = std::min(BinStore::kTileFeatures, store.featureCount() - first);
      tileBest[t] = ScanTile(criteria, first, count);
    }
  }
  // Each tile's winner is its first minimum, so the first tile whose winner is
  // strictly smallest holds the first minimum overall.
  WeakChoice best{0, kStartCriterion};
  for (const WeakChoice& candidate : tileBest) {
    if (candidate.criterion < best.criterion) best = candidate;
  }
  return best;
}

}  // namespace trainer
