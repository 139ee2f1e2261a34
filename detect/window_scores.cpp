#include "detect/window_scores.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "bins/feature_bin.h"
#include "features/label_bin.h"

namespace trainer {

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

// A run of up to kLanes windows of one phase row, neighbours laneStride cells apart.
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

static void ScoreChunkReference(const ChunkContext& context, const Chunk& chunk,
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

#if defined(__x86_64__)
// Lanes are the chunk's windows: each lane sums its own terms in bin order, so
// it gets the reference's bits; a bin in which no lane has a pair of nonzero
// shares is left out, and a lane whose term is sqrt(+0.0) adds +0.0. Compiled for
// AVX2 and BMI1 (the bin loop's tzcnt and blsr) alone, and chosen at run time.
template <bool kContiguous>
[[gnu::target("avx2,bmi")]] static void ScoreChunkAvx2(const ChunkContext& context,
                                                       const Chunk& chunk,
                                                       std::vector<std::int32_t>& bins) {
  static_assert(kLanes == 4);
  const std::size_t plane = context.plane;
  const std::size_t p = chunk.position;
  const long long stride = context.laneStride;
  const __m256i laneOffsets = _mm256_set_epi64x(3 * stride, 2 * stride, stride, 0);
  const __m256d sixteen = _mm256_set1_pd(16.0);
  const __m128i topBin = _mm_set1_epi32(kFeatureBins - 1);
  // GCC 12 warns that the plain gathers' own undefined pass-through operand may
  // be uninitialised; with every lane selected the masked form is the same load.
  const __m256d allLanes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d none = _mm256_setzero_pd();
  bins.resize(context.accesses.size() * kLanes);
  for (std::size_t d = 0; d < context.accesses.size(); ++d) {
    const FeatureAccess& f = context.accesses[d];
    __m256d acc = _mm256_setzero_pd();
    for (std::uint32_t m = f.laneMaskA[p] & f.laneMaskB[p]; m != 0; m &= m - 1) {
      const std::size_t at = std::countr_zero(m) * plane + p;
      __m256d a;
      __m256d b;
      if constexpr (kContiguous) {
        a = _mm256_loadu_pd(f.a + at);
        b = _mm256_loadu_pd(f.b + at);
      } else {
        a = _mm256_mask_i64gather_pd(none, f.a + at, laneOffsets, allLanes, 8);
        b = _mm256_mask_i64gather_pd(none, f.b + at, laneOffsets, allLanes, 8);
      }
      acc = _mm256_add_pd(acc, _mm256_sqrt_pd(_mm256_mul_pd(b, a)));
    }
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    const __m128i bin = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(acc, sixteen)), topBin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bins.data() + d * kLanes), bin);
  }
  __m256d score = _mm256_setzero_pd();
  for (std::size_t r = 0; r < context.plan.roundFeature.size(); ++r) {
    const __m128i bin = _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(bins.data() + context.plan.roundFeature[r] * kLanes));
    const __m256d confidence =
        _mm256_mask_i32gather_pd(none, context.plan.confidences[r].data(), bin, allLanes, 8);
    score = _mm256_add_pd(score, confidence);
  }
  alignas(32) double lanes[kLanes];
  _mm256_store_pd(lanes, score);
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

static void LabelBins(const GrayImage& image, int threads, BinImage& bins) {
  bins.width = image.width;
  bins.height = image.height;
  bins.bins.resize(image.pixels.size());
  const std::uint8_t* pixels = image.pixels.data();
  std::uint8_t* out = bins.bins.data();
#pragma omp parallel for num_threads(threads) schedule(static)
  for (int y = 0; y < image.height; ++y) {
    for (std::size_t i = std::size_t(y) * image.width; i < std::size_t(y + 1) * image.width; ++i) {
      out[i] = kLabelBinTable[pixels[i] - kLowestBinnedLabel];
    }
  }
}

// One thread's chunk scorers and their working space.
struct ReferenceChunks {
  std::vector<int> bins;
  void operator()(const ChunkContext& context, const Chunk& chunk) {
    ScoreChunkReference(context, chunk, bins);
  }
};

#if defined(__x86_64__)
struct Avx2Chunks {
  std::vector<std::int32_t> bins;
  [[gnu::target("avx2,bmi")]] void operator()(const ChunkContext& context, const Chunk& chunk) {
    if (context.laneStride == 1) {
      ScoreChunkAvx2<true>(context, chunk, bins);
    } else {
      ScoreChunkAvx2<false>(context, chunk, bins);
    }
  }
};
#endif

template <class Chunks>
static std::vector<double> ScoreWindowsWith(const ModelPlan& plan, const GrayImage& image, int step,
                                            int threads, WindowScoringScratch& scratch) {
  const WindowGridSize grid = GridSize(image.width, image.height, step);
  std::vector<double> scores(std::size_t(grid.columns) * grid.rows, 0.0);
  LabelBins(image, threads, scratch.bins);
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
      Chunks scoreChunk;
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
          scoreChunk(context, chunk);
        }
      }
    }
  }
  return scores;
}

std::vector<double> ScoreWindowsReference(const ModelPlan& plan, const GrayImage& image, int step,
                                          int threads, WindowScoringScratch& scratch) {
  return ScoreWindowsWith<ReferenceChunks>(plan, image, step, threads, scratch);
}

#if defined(__x86_64__)
std::vector<double> ScoreWindowsAvx2(const ModelPlan& plan, const GrayImage& image, int step,
                                     int threads, WindowScoringScratch& scratch) {
  return ScoreWindowsWith<Avx2Chunks>(plan, image, step, threads, scratch);
}
#endif

std::span<const WindowScoringKernel> WindowScoringKernels() {
  static const WindowScoringKernel kernels[] = {
    {"reference", ScoreWindowsReference, true},
#if defined(__x86_64__)
    {"fast_avx2", ScoreWindowsAvx2,
     __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0},
#endif
  };
  return kernels;
}

}  // namespace trainer
