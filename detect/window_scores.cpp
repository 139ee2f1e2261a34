#include "detect/window_scores.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "common/feature_bin.h"
#include "features/label_bin.h"

constexpr int kCellSide = 8;

WindowGridSize GridSize(int width, int height, int step) {
  if (width < kImageWidth || height < kImageHeight) return {};
  return {(width - kImageWidth) / step + 1, (height - kImageHeight) / step + 1};
}

// Where a feature's two blocks lie for the window whose top-left cell is
// position 0 of the phase: add the window's position to every pointer.
struct FeatureAccess {
  const double* a;
  const double* b;
  const std::uint32_t* maskA;
  const std::uint32_t* maskB;
  const std::uint32_t* laneMaskA;
  const std::uint32_t* laneMaskB;
};

static std::vector<FeatureAccess> Accesses(const ModelPlan& plan, const PhaseStore& store) {
  std::vector<FeatureAccess> accesses;
  for (const PlannedFeature& f : plan.features) {
    const auto offset = [&](const Block& block) {
      return std::size_t(block.y0 / kCellSide) * store.cellColumns + block.x0 / kCellSide;
    };
    const int sa = f.a.side / kCellSide - 1;
    const int sb = f.b.side / kCellSide - 1;
    const std::size_t oa = offset(f.a);
    const std::size_t ob = offset(f.b);
    accesses.push_back({store.shares[sa].data() + oa, store.shares[sb].data() + ob,
                        store.masks[sa].data() + oa, store.masks[sb].data() + ob,
                        store.laneMasks[sa].data() + oa, store.laneMasks[sb].data() + ob});
  }
  return accesses;
}

// The windows of one phase: global grid columns and rows whose origins lie on it.
struct PhaseWindows {
  int px;
  int py;
  std::vector<int> columns;
  std::vector<int> rows;
};

// A run of up to kLanes windows of one phase row, neighbours kLanes apart in cells.
struct Chunk {
  std::size_t position;  // top-left cell of the first window
  const int* columns;    // grid columns of the windows
  int count;             // windows in the chunk
  int row;               // grid row
};

struct ChunkContext {
  const ModelPlan& plan;
  const std::vector<FeatureAccess>& accesses;
  std::size_t plane;
  int laneStride;
  int gridColumns;
  double* scores;
};

static void ScoreChunkPlain(const ChunkContext& context, const Chunk& chunk,
                            std::vector<int>& bins) {
  const std::size_t plane = context.plane;
  bins.resize(context.accesses.size());
  for (int lane = 0; lane < chunk.count; ++lane) {
    const std::size_t p = chunk.position + std::size_t(lane) * context.laneStride;
    for (std::size_t d = 0; d < context.accesses.size(); ++d) {
      const FeatureAccess& f = context.accesses[d];
      double acc = 0.0;
      for (std::uint32_t m = f.maskA[p] & f.maskB[p]; m != 0; m &= m - 1) {
        const std::size_t k = std::countr_zero(m);
        acc = acc + std::sqrt(f.b[k * plane + p] * f.a[k * plane + p]);
      }
      bins[d] = FeatureBin(acc);
    }
    double score = 0.0;
    for (std::size_t r = 0; r < context.plan.roundFeature.size(); ++r) {
      score += context.plan.confidences[r][bins[context.plan.roundFeature[r]]];
    }
    context.scores[std::size_t(chunk.row) * context.gridColumns + chunk.columns[lane]] = score;
  }
}

#if defined(__AVX512F__) && defined(__AVX512DQ__)
// GCC 12's _mm512_sqrt_pd warns that its own undefined pass-through operand may
// be uninitialised; with every lane selected the zero-masked form is the same
// square root.
static __m512d SquareRoot(__m512d x) {
  return _mm512_maskz_sqrt_pd(0xFF, x);
}

// Lanes are the chunk's windows: each lane sums its own terms in bin order, so
// it gets the plain path's bits; a bin in which no lane has a pair of nonzero
// shares is left out, and a lane whose term is sqrt(+0.0) adds +0.0.
template <bool kContiguous>
static void ScoreChunkWide(const ChunkContext& context, const Chunk& chunk,
                           std::vector<__m512i>& bins) {
  const std::size_t plane = context.plane;
  const std::size_t p = chunk.position;
  const __m512i laneOffsets = _mm512_mullo_epi64(_mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0),
                                                 _mm512_set1_epi64(context.laneStride));
  const __m512d sixteen = _mm512_set1_pd(16.0);
  const __m512i topBin = _mm512_set1_epi64(kFeatureBins - 1);
  bins.resize(context.accesses.size());
  for (std::size_t d = 0; d < context.accesses.size(); ++d) {
    const FeatureAccess& f = context.accesses[d];
    __m512d acc = _mm512_setzero_pd();
    for (std::uint32_t m = f.laneMaskA[p] & f.laneMaskB[p]; m != 0; m &= m - 1) {
      const std::size_t at = std::countr_zero(m) * plane + p;
      __m512d a;
      __m512d b;
      if constexpr (kContiguous) {
        a = _mm512_loadu_pd(f.a + at);
        b = _mm512_loadu_pd(f.b + at);
      } else {
        a = _mm512_i64gather_pd(laneOffsets, f.a + at, 8);
        b = _mm512_i64gather_pd(laneOffsets, f.b + at, 8);
      }
      acc = _mm512_add_pd(acc, SquareRoot(_mm512_mul_pd(b, a)));
    }
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    bins[d] = _mm512_min_epi64(_mm512_cvttpd_epi64(_mm512_mul_pd(acc, sixteen)), topBin);
  }
  __m512d score = _mm512_setzero_pd();
  for (std::size_t r = 0; r < context.plan.roundFeature.size(); ++r) {
    const double* table = context.plan.confidences[r].data();
    const __m512d confidence = _mm512_permutex2var_pd(
        _mm512_loadu_pd(table), bins[context.plan.roundFeature[r]], _mm512_loadu_pd(table + 8));
    score = _mm512_add_pd(score, confidence);
  }
  alignas(64) double lanes[kLanes];
  _mm512_store_pd(lanes, score);
  for (int lane = 0; lane < chunk.count; ++lane) {
    context.scores[std::size_t(chunk.row) * context.gridColumns + chunk.columns[lane]] =
        lanes[lane];
  }
}
#endif

static std::vector<PhaseWindows> Phases(WindowGridSize grid, int step) {
  std::vector<PhaseWindows> phases;
  for (int py = 0; py < kCellSide; ++py) {
    for (int px = 0; px < kCellSide; ++px) {
      PhaseWindows phase{px, py, {}, {}};
      for (int c = 0; c < grid.columns; ++c) {
        if (c * step % kCellSide == px) phase.columns.push_back(c);
      }
      for (int r = 0; r < grid.rows; ++r) {
        if (r * step % kCellSide == py) phase.rows.push_back(r);
      }
      if (!phase.columns.empty() && !phase.rows.empty()) phases.push_back(std::move(phase));
    }
  }
  return phases;
}

static void LabelBins(const GrayImage& image, BinImage& bins) {
  bins.width = image.width;
  bins.height = image.height;
  bins.bins.resize(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    bins.bins[i] = kLabelBinTable[image.pixels[i] - kLowestBinnedLabel];
  }
}

std::vector<double> ScoreWindows(const ModelPlan& plan, const GrayImage& image, int step,
                                 int threads, WindowScoringScratch& scratch,
                                 [[maybe_unused]] ScoringKernel kernel) {
  const WindowGridSize grid = GridSize(image.width, image.height, step);
  std::vector<double> scores(std::size_t(grid.columns) * grid.rows, 0.0);
  LabelBins(image, scratch.bins);
  // Windows of one phase lie lcm(step, 8) pixels apart.
  const int laneStride = std::lcm(step, kCellSide) / kCellSide;
  PhaseStore& store = scratch.store;
  for (const PhaseWindows& phase : Phases(grid, step)) {
    BuildPhaseStore(scratch.bins, phase.px, phase.py, laneStride, plan.sides, threads, store);
    const std::vector<FeatureAccess> accesses = Accesses(plan, store);
    const ChunkContext context{plan,       accesses,     store.plane,
                               laneStride, grid.columns, scores.data()};
    const int chunksPerRow = (static_cast<int>(phase.columns.size()) + kLanes - 1) / kLanes;
    // Each task walks down a band of rows, so the blocks of consecutive chunks overlap.
    constexpr int kRowsPerTask = 16;
    const int rowGroups = (static_cast<int>(phase.rows.size()) + kRowsPerTask - 1) / kRowsPerTask;
#pragma omp parallel num_threads(threads)
    {
      std::vector<int> plainBins;
#if defined(__AVX512F__) && defined(__AVX512DQ__)
      std::vector<__m512i> wideBins;
#endif
#pragma omp for schedule(dynamic, 1)
      for (int task = 0; task < chunksPerRow * rowGroups; ++task) {
        const int c = task % chunksPerRow;
        const int group = task / chunksPerRow;
        const int lastRow =
            std::min(static_cast<int>(phase.rows.size()), (group + 1) * kRowsPerTask);
        for (int r = group * kRowsPerTask; r < lastRow; ++r) {
          const int firstColumn = phase.columns[c * kLanes];
          const int i = (firstColumn * step - phase.px) / kCellSide;
          const int j = (phase.rows[r] * step - phase.py) / kCellSide;
          const Chunk chunk{
              std::size_t(j) * store.cellColumns + i, phase.columns.data() + c * kLanes,
              std::min(kLanes, static_cast<int>(phase.columns.size()) - c * kLanes), phase.rows[r]};
#if defined(__AVX512F__) && defined(__AVX512DQ__)
          if (kernel == ScoringKernel::kWidest) {
            if (laneStride == 1) {
              ScoreChunkWide<true>(context, chunk, wideBins);
            } else {
              ScoreChunkWide<false>(context, chunk, wideBins);
            }
            continue;
          }
#endif
          ScoreChunkPlain(context, chunk, plainBins);
        }
      }
    }
  }
  return scores;
}
