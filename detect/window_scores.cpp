#include "detect/window_scores.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <span>

#include "bins/feature_bin.h"
#include "detect/feature_fields.h"
#include "detect/window_phases.h"
#include "features/cell_grid.h"

namespace trainer {

WindowGridSize GridSize(int width, int height, int step) {
  if (width < kImageWidth || height < kImageHeight) return {};
  return {(width - kImageWidth) / step + 1, (height - kImageHeight) / step + 1};
}

namespace {

// What the indices into a phase store's tables mean. A window of the phase is
// named by its position, j * cellColumns + i for its top-left cell (i, j), and
// so is a block; a block's share of bin k lies at element k * plane + position
// of its side's shares.
struct PhaseLayout {
  int cellColumns;
  std::size_t plane;

  std::size_t Position(int cellColumn, int cellRow) const {
    return std::size_t(cellRow) * cellColumns + cellColumn;
  }
  std::size_t Element(std::size_t bin, std::size_t position) const {
    return bin * plane + position;
  }
};

// One block of a feature's pair as the windows of a phase see it: every
// position and element below is the window's, the block's own place in the
// window already added.
class BlockView {
 public:
  BlockView(const PhaseStore& store, const PhaseLayout& layout, const Block& block) {
    const int side = block.side / kCellSide - 1;
    const std::size_t offset = layout.Position(block.x0 / kCellSide, block.y0 / kCellSide);
    shares_ = store.shares[side].data() + offset;
    nonzeroBins_ = store.masks[side].data() + offset;
    laneNonzeroBins_ = store.laneMasks[side].data() + offset;
  }

  // Bit k is set when the block of the window at position has a nonzero share in bin k.
  std::uint32_t NonzeroBins(std::size_t position) const { return nonzeroBins_[position]; }
  // NonzeroBins of the windows at position, position + laneStride, ... (the
  // lanes of a chunk that lie in the row), united.
  std::uint32_t LaneNonzeroBins(std::size_t position) const { return laneNonzeroBins_[position]; }
  // The share at PhaseLayout::Element(bin, position); the window one cell to
  // the right has the next one.
  double Share(std::size_t element) const { return shares_[element]; }
  const double* Shares(std::size_t element) const { return shares_ + element; }

 private:
  const double* shares_;
  const std::uint32_t* nonzeroBins_;
  const std::uint32_t* laneNonzeroBins_;
};

struct FeatureView {
  BlockView a;  // the pair's first block
  BlockView b;
};

std::vector<FeatureView> Views(const ModelPlan& plan, const PhaseStore& store,
                               const PhaseLayout& layout) {
  std::vector<FeatureView> views;
  for (const PlannedFeature& f : plan.features) {
    views.push_back({BlockView(store, layout, f.a), BlockView(store, layout, f.b)});
  }
  return views;
}

// A run of up to a kernel's lanes of windows of one phase row, neighbours laneStride cells apart.
struct Chunk {
  std::size_t position;  // top-left cell of the first window
  const int* columns;    // grid columns of the windows
  int count;             // windows in the chunk
  int row;               // grid row
};

struct ChunkContext {
  const ModelPlan& plan;
  const std::vector<FeatureView>& features;
  PhaseLayout layout;
  int laneStride;
  int gridColumns;
  double* scores;  // row after row of the grid

  double& Score(int row, int column) const {
    return scores[std::size_t(row) * gridColumns + column];
  }
};

void ScoreChunkReference(const ChunkContext& context, const Chunk& chunk, std::vector<int>& bins) {
  const PhaseLayout layout = context.layout;
  bins.resize(context.features.size());
  for (int lane = 0; lane < chunk.count; ++lane) {
    const std::size_t p = chunk.position + std::size_t(lane) * context.laneStride;
    for (std::size_t d = 0; d < context.features.size(); ++d) {
      const FeatureView& f = context.features[d];
      double acc = 0.0;
      for (std::uint32_t m = f.a.NonzeroBins(p) & f.b.NonzeroBins(p); m != 0; m &= m - 1) {
        const std::size_t at = layout.Element(std::countr_zero(m), p);
        acc = acc + std::sqrt(f.b.Share(at) * f.a.Share(at));
      }
      bins[d] = FeatureBin(acc);
    }
    double score = 0.0;
    for (std::size_t r = 0; r < context.plan.roundFeature.size(); ++r) {
      score += context.plan.confidences[r][bins[context.plan.roundFeature[r]]];
    }
    context.Score(chunk.row, chunk.columns[lane]) = score;
  }
}

#if defined(__x86_64__)
// Lanes are the chunk's windows: each lane sums its own terms in bin order, so
// it gets the reference's bits; a bin in which no lane has a pair of nonzero
// shares is left out, and a lane whose term is sqrt(+0.0) adds +0.0. Compiled for
// AVX2 and BMI1 (the bin loop's tzcnt and blsr) alone, and chosen at run time.
template <bool kContiguous>
[[gnu::target("avx2,bmi")]] void ScoreChunkAvx2(const ChunkContext& context, const Chunk& chunk,
                                                std::vector<std::int32_t>& bins) {
  static_assert(kLanes == 4);
  const PhaseLayout layout = context.layout;
  const std::size_t p = chunk.position;
  const long long stride = context.laneStride;
  const __m256i laneOffsets = _mm256_set_epi64x(3 * stride, 2 * stride, stride, 0);
  const __m256d sixteen = _mm256_set1_pd(16.0);
  const __m128i topBin = _mm_set1_epi32(kFeatureBins - 1);
  // GCC 12 warns that the plain gathers' own undefined pass-through operand may
  // be uninitialised; with every lane selected the masked form is the same load.
  const __m256d allLanes = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  const __m256d none = _mm256_setzero_pd();
  bins.resize(context.features.size() * kLanes);
  // What the loops read, held here: the vector store of each feature's bins may
  // alias any memory, so the compiler would otherwise load these again after it.
  const std::span<const FeatureView> features = context.features;
  const std::span<const int> roundFeature = context.plan.roundFeature;
  const std::span<const std::array<double, kFeatureBins>> confidences = context.plan.confidences;
  std::int32_t* const binData = bins.data();
  for (std::size_t d = 0; d < features.size(); ++d) {
    const FeatureView& f = features[d];
    __m256d acc = _mm256_setzero_pd();
    for (std::uint32_t m = f.a.LaneNonzeroBins(p) & f.b.LaneNonzeroBins(p); m != 0; m &= m - 1) {
      const std::size_t at = layout.Element(std::countr_zero(m), p);
      __m256d a;
      __m256d b;
      if constexpr (kContiguous) {
        a = _mm256_loadu_pd(f.a.Shares(at));
        b = _mm256_loadu_pd(f.b.Shares(at));
      } else {
        a = _mm256_mask_i64gather_pd(none, f.a.Shares(at), laneOffsets, allLanes, 8);
        b = _mm256_mask_i64gather_pd(none, f.b.Shares(at), laneOffsets, allLanes, 8);
      }
      acc = _mm256_add_pd(acc, _mm256_sqrt_pd(_mm256_mul_pd(b, a)));
    }
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    const __m128i bin = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(acc, sixteen)), topBin);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(binData + d * kLanes), bin);
  }
  __m256d score = _mm256_setzero_pd();
  for (std::size_t r = 0; r < roundFeature.size(); ++r) {
    const __m128i bin =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(binData + roundFeature[r] * kLanes));
    const __m256d confidence =
        _mm256_mask_i32gather_pd(none, confidences[r].data(), bin, allLanes, 8);
    score = _mm256_add_pd(score, confidence);
  }
  alignas(32) double lanes[kLanes];
  _mm256_store_pd(lanes, score);
  for (int lane = 0; lane < chunk.count; ++lane) {
    context.Score(chunk.row, chunk.columns[lane]) = lanes[lane];
  }
}

// As ScoreChunkAvx2, eight windows to a vector: a bin is left out where no lane
// of either half of the chunk has a pair of nonzero shares.
template <bool kContiguous>
[[gnu::target("avx512f,avx512vl,bmi")]] void ScoreChunkAvx512(const ChunkContext& context,
                                                              const Chunk& chunk,
                                                              std::vector<std::int32_t>& bins) {
  constexpr int kWide = 8;
  const PhaseLayout layout = context.layout;
  const std::size_t p = chunk.position;
  const std::size_t half = std::size_t(kLanes) * context.laneStride;
  const long long stride = context.laneStride;
  const __m512i laneOffsets = _mm512_set_epi64(7 * stride, 6 * stride, 5 * stride, 4 * stride,
                                               3 * stride, 2 * stride, stride, 0);
  const __m512d sixteen = _mm512_set1_pd(16.0);
  const __m256i topBin = _mm256_set1_epi32(kFeatureBins - 1);
  // GCC 12's unmasked forms pass an undefined operand that it warns about; with
  // every lane selected the masked forms are the same instructions.
  constexpr __mmask8 kAll = 0xff;
  const __m512d none = _mm512_setzero_pd();
  bins.resize(context.features.size() * kWide);
  const std::span<const FeatureView> features = context.features;
  const std::span<const int> roundFeature = context.plan.roundFeature;
  const std::span<const std::array<double, kFeatureBins>> confidences = context.plan.confidences;
  std::int32_t* const binData = bins.data();
  for (std::size_t d = 0; d < features.size(); ++d) {
    const FeatureView& f = features[d];
    __m512d acc = _mm512_setzero_pd();
    const std::uint32_t a = f.a.LaneNonzeroBins(p) | f.a.LaneNonzeroBins(p + half);
    const std::uint32_t b = f.b.LaneNonzeroBins(p) | f.b.LaneNonzeroBins(p + half);
    for (std::uint32_t m = a & b; m != 0; m &= m - 1) {
      const std::size_t at = layout.Element(std::countr_zero(m), p);
      __m512d va;
      __m512d vb;
      if constexpr (kContiguous) {
        va = _mm512_loadu_pd(f.a.Shares(at));
        vb = _mm512_loadu_pd(f.b.Shares(at));
      } else {
        va = _mm512_mask_i64gather_pd(none, kAll, laneOffsets, f.a.Shares(at), 8);
        vb = _mm512_mask_i64gather_pd(none, kAll, laneOffsets, f.b.Shares(at), 8);
      }
      acc = _mm512_add_pd(acc, _mm512_maskz_sqrt_pd(kAll, _mm512_mul_pd(vb, va)));
    }
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    const __m256i bin =
        _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(kAll, _mm512_mul_pd(acc, sixteen)), topBin);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(binData + d * kWide), bin);
  }
  __m512d score = _mm512_setzero_pd();
  for (std::size_t r = 0; r < roundFeature.size(); ++r) {
    const __m256i bin =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(binData + roundFeature[r] * kWide));
    score =
        _mm512_add_pd(score, _mm512_mask_i32gather_pd(none, kAll, bin, confidences[r].data(), 8));
  }
  alignas(64) double lanes[kWide];
  _mm512_store_pd(lanes, score);
  for (int lane = 0; lane < chunk.count; ++lane) {
    context.Score(chunk.row, chunk.columns[lane]) = lanes[lane];
  }
}
#endif

// One thread's chunk scorers and their working space.
struct ReferenceChunks {
  static constexpr int kChunkLanes = kLanes;
  std::vector<int> bins;
  void operator()(const ChunkContext& context, const Chunk& chunk) {
    ScoreChunkReference(context, chunk, bins);
  }
};

#if defined(__x86_64__)
struct Avx2Chunks {
  static constexpr int kChunkLanes = kLanes;
  std::vector<std::int32_t> bins;
  [[gnu::target("avx2,bmi")]] void operator()(const ChunkContext& context, const Chunk& chunk) {
    if (context.laneStride == 1) {
      ScoreChunkAvx2<true>(context, chunk, bins);
    } else {
      ScoreChunkAvx2<false>(context, chunk, bins);
    }
  }
};

struct Avx512Chunks {
  static constexpr int kChunkLanes = 8;
  std::vector<std::int32_t> bins;
  [[gnu::target("avx512f,avx512vl,bmi")]] void operator()(const ChunkContext& context,
                                                          const Chunk& chunk) {
    if (context.laneStride == 1) {
      ScoreChunkAvx512<true>(context, chunk, bins);
    } else {
      ScoreChunkAvx512<false>(context, chunk, bins);
    }
  }
};
#endif

template <class Chunks>
std::vector<double> ScoreWindowsWith(const ModelPlan& plan, GrayView image, int step, int threads,
                                     WindowScoringScratch& scratch) {
  const WindowGridSize grid = GridSize(image.width, image.height, step);
  std::vector<double> scores(std::size_t(grid.columns) * grid.rows, 0.0);
  LabelBins(image, threads, scratch.bins);
  // Windows of one phase lie lcm(step, 8) pixels apart.
  const int laneStride = std::lcm(step, kCellSide) / kCellSide;
  PhaseStore& store = scratch.store;
  for (const PhaseWindows& phase : Phases(grid, step)) {
    BuildPhaseStore(scratch.bins, phase.px, phase.py, laneStride, plan.sides, threads, store);
    const PhaseLayout layout{store.cellColumns, store.plane};
    const std::vector<FeatureView> features = Views(plan, store, layout);
    const ChunkContext context{plan, features, layout, laneStride, grid.columns, scores.data()};
    const int chunksPerRow =
        (static_cast<int>(phase.columns.size()) + Chunks::kChunkLanes - 1) / Chunks::kChunkLanes;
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
          const int firstColumn = phase.columns[c * Chunks::kChunkLanes];
          const int i = (firstColumn * step - phase.px) / kCellSide;
          const int j = (phase.rows[r] * step - phase.py) / kCellSide;
          const Chunk chunk{layout.Position(i, j), phase.columns.data() + c * Chunks::kChunkLanes,
                            std::min(Chunks::kChunkLanes, static_cast<int>(phase.columns.size()) -
                                                              c * Chunks::kChunkLanes),
                            phase.rows[r]};
          scoreChunk(context, chunk);
        }
      }
    }
  }
  return scores;
}

}  // namespace

std::vector<double> ScoreWindowsReference(const ModelPlan& plan, GrayView image, int step,
                                          int threads, WindowScoringScratch& scratch) {
  return ScoreWindowsWith<ReferenceChunks>(plan, image, step, threads, scratch);
}

#if defined(__x86_64__)
std::vector<double> ScoreWindowsAvx2(const ModelPlan& plan, GrayView image, int step, int threads,
                                     WindowScoringScratch& scratch) {
  return ScoreWindowsWith<Avx2Chunks>(plan, image, step, threads, scratch);
}

std::vector<double> ScoreWindowsAvx512(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
  return ScoreWindowsWith<Avx512Chunks>(plan, image, step, threads, scratch);
}
#endif

std::span<const WindowScoringKernel> WindowScoringKernels() {
  static const WindowScoringKernel kernels[] = {
    {"reference", ScoreWindowsReference, true},
#if defined(__x86_64__)
    {"fast_avx2", ScoreWindowsAvx2,
     __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0},
    {"fast_avx2_fields", ScoreWindowsFieldsAvx2,
     __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0},
    {"fast_avx512", ScoreWindowsAvx512,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
         __builtin_cpu_supports("bmi") != 0},
    {"fast_avx512_fields", ScoreWindowsFieldsAvx512,
     __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
         __builtin_cpu_supports("bmi") != 0},
#endif
  };
  return kernels;
}

}  // namespace trainer
