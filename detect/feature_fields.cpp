#include "detect/feature_fields.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <span>
#include <tuple>

#include "bins/feature_bin.h"
#include "detect/block_shares.h"
#include "detect/window_phases.h"
#include "features/cell_grid.h"

namespace trainer {

#if defined(__x86_64__)
namespace {

// Cells of a field's chunk, and windows of a chunk scored together: the most
// lanes past a row's end that the phase store's padding holds.
constexpr int kWide = kMaxLanes;

std::size_t RoundUp(std::size_t n) {
  return (n + kWide - 1) / kWide * kWide;
}

// A feature's place in its group: its first block's cell in the window.
struct Member {
  int slot;  // in the plan's features
  int ax;
  int ay;
};

// Features of one shape, and the field of its value over the cells that the
// phase's windows reach through them: element v * width + u is the bin of the
// value whose first block has its top-left cell at (left + u, top + v).
struct Group {
  int sideA;  // by side / 8 - 1
  int sideB;
  int dx;  // cells from the first block to the second
  int dy;
  std::vector<Member> members;
  int minAx = 0;
  int minAy = 0;
  int left = 0;
  int top = 0;
  int computedWidth = 0;  // the cells the windows reach
  std::size_t width = 0;  // computedWidth and room for the last chunks' lanes
  int height = 0;
  std::size_t offset = 0;  // into the fields
};

std::vector<Group> GroupFeatures(const ModelPlan& plan) {
  std::map<std::tuple<int, int, int, int>, std::size_t> index;
  std::vector<Group> groups;
  for (std::size_t slot = 0; slot < plan.features.size(); ++slot) {
    const PlannedFeature& f = plan.features[slot];
    const int ax = f.a.x0 / kCellSide;
    const int ay = f.a.y0 / kCellSide;
    const Group shape{f.a.side / kCellSide - 1,
                      f.b.side / kCellSide - 1,
                      f.b.x0 / kCellSide - ax,
                      f.b.y0 / kCellSide - ay,
                      {}};
    const auto key = std::make_tuple(shape.sideA, shape.sideB, shape.dx, shape.dy);
    const auto [at, inserted] = index.try_emplace(key, groups.size());
    if (inserted) groups.push_back(shape);
    groups[at->second].members.push_back({static_cast<int>(slot), ax, ay});
  }
  return groups;
}

// Where each group's field lies for a phase whose windows have their top-left
// cells at (i0 + c, j0 + r) for c < columns and r < rows.
std::size_t PlaceFields(int i0, int j0, int columns, int rows, std::vector<Group>& groups) {
  std::size_t total = 0;
  for (Group& g : groups) {
    int maxAx = g.members.front().ax;
    int maxAy = g.members.front().ay;
    g.minAx = maxAx;
    g.minAy = maxAy;
    for (const Member& m : g.members) {
      g.minAx = std::min(g.minAx, m.ax);
      g.minAy = std::min(g.minAy, m.ay);
      maxAx = std::max(maxAx, m.ax);
      maxAy = std::max(maxAy, m.ay);
    }
    g.left = i0 + g.minAx;
    g.top = j0 + g.minAy;
    g.computedWidth = columns + maxAx - g.minAx;
    // The last chunk of a row of windows reads whole vectors of lanes.
    g.width = RoundUp(RoundUp(columns) + maxAx - g.minAx);
    g.height = rows + maxAy - g.minAy;
    g.offset = total;
    total += g.width * g.height;
  }
  return total;
}

// A group's field as its chunks read it: the chunk at (u, v) reads the roots
// from element 2 * (v * cellColumns + u) on, for each block.
struct FieldSource {
  const std::int16_t* rootsA;
  const std::int16_t* rootsB;
  std::size_t cellColumns;
  std::size_t pairPlane;  // elements from one pair of bins to the next
  const double* sharesA;  // ShareTable of each side
  const double* sharesB;
  double areaA;  // the blocks' pixels
  double areaB;
  int computedWidth;
  // Offsets of the root pairs in which some block of side A and some of side B
  // of the phase have a nonzero count: the only bins a term can come from.
  std::array<std::size_t, kRootPairs> pairs;
  int pairCount;
};

FieldSource SourceOf(const PhaseStore& store, const Group& g,
                     const std::array<std::uint32_t, kSideCount>& sideBins) {
  const std::size_t a = std::size_t(g.top) * store.cellColumns + g.left;
  const std::size_t b = a + std::ptrdiff_t(g.dy) * store.cellColumns + g.dx;
  const int sideA = (g.sideA + 1) * kCellSide;
  const int sideB = (g.sideB + 1) * kCellSide;
  FieldSource source{store.roots[g.sideA].data() + 2 * a,
                     store.roots[g.sideB].data() + 2 * b,
                     std::size_t(store.cellColumns),
                     2 * store.plane,
                     ShareTable(sideA).data(),
                     ShareTable(sideB).data(),
                     double(sideA * sideA),
                     double(sideB * sideB),
                     g.computedWidth,
                     {},
                     0};
  const std::uint32_t both = sideBins[g.sideA] & sideBins[g.sideB];
  for (int k = 0; k < kRootPairs; ++k) {
    if ((both >> (2 * k) & 3u) != 0) source.pairs[source.pairCount++] = k * source.pairPlane;
  }
  return source;
}

// The bins in which some block of each side in use has a nonzero count.
std::array<std::uint32_t, kSideCount> SideBins(const PhaseStore& store,
                                               const std::vector<int>& sides) {
  std::array<std::uint32_t, kSideCount> bins{};
  for (const int side : sides) {
    const int s = side / kCellSide - 1;
    for (const std::uint32_t m : store.masks[s]) bins[s] |= m;
  }
  return bins;
}

// The count whose root is q in a block of the given area. A root lies within
// 1/2 of K sqrt(c / area), so (q / K)^2 area lies within area / K + 1/K^2
// <= 0.126 of c: rounding it (to the nearest, as it is not negative) gives c back.
std::int32_t CountOfRoot(std::int16_t q, double area) {
  constexpr double kSquare = double(kRootScale) * kRootScale;
  return static_cast<std::int32_t>(double(q) * q * area / kSquare + 0.5);
}

// The bin of the cell whose roots lie from element e on exactly as the
// reference forms it: over the bins ascending in which both blocks have a
// nonzero count (a root is 0 exactly for a count of 0). The counts come back
// from the roots the fast path has just read, which are in the cache.
int ExactBin(const FieldSource& source, std::size_t e) {
  double acc = 0.0;
  for (int p = 0; p < kRootPairs; ++p) {
    for (int half = 0; half < 2; ++half) {
      const std::size_t k = p * source.pairPlane + e + half;
      const std::int16_t a = source.rootsA[k];
      const std::int16_t b = source.rootsB[k];
      if (a == 0 || b == 0) continue;
      acc = acc + std::sqrt(source.sharesB[CountOfRoot(b, source.areaB)] *
                            source.sharesA[CountOfRoot(a, source.areaA)]);
    }
  }
  return FeatureBin(acc);
}

// How far 16 times a value formed from the fixed-point roots may lie from 16
// times the exact one. With K = kRootScale, a root is K * sqrt(share) + d with
// |d| <= 1/2, so a product of two differs from K^2 times the exact term by at
// most (sqrt(shareA) + sqrt(shareB)) K / 2 + 1/4; the square roots of a
// block's 25 shares add up to at most 5, so the sum over the bins differs by at
// most 5 K + 25 / 4, and the value by 5 / K + 25 / (4 K^2): 16 times that is
// below 0.00245. The float arithmetic below and the exact one's own rounding
// add less than 0.00001; the margin is 0.0039.
constexpr float kBinMargin = 0x1p-8f;
static_assert(kRootScale == 32767, "kBinMargin holds for this scale");

// sum plus the products of eight cells' roots in one pair of bins, added in pairs.
[[gnu::target("avx2")]] __m256i AddPair(const std::int16_t* a, const std::int16_t* b, __m256i sum) {
  return _mm256_add_epi32(
      sum, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b))));
}

// Cells (u .. u + 7, v) of a group's field, written to out. Their values are
// formed from the roots as integer dot products over the phase's bins, two
// bins to a vpmaddwd (exact: the sum is at most K^2 plus 5 K + 7, below 2^31);
// a cell whose value with the margin either side falls in one bin has that bin,
// as the exact value lies within the margin (16 x is exact, and truncation
// toward zero is the floor of a value that is not negative). The few whose
// margins cross a bin's edge, the values that lie on an edge among them, are
// formed exactly. Lanes past a group's computedWidth read the cells after the
// row's end, within the store's padding; their bins are never read.
[[gnu::target("avx2")]] void FieldChunk(const FieldSource& source, int u, int v,
                                        std::uint8_t* out) {
  const std::size_t e = 2 * (std::size_t(v) * source.cellColumns + u);
  const std::int16_t* rootsA = source.rootsA + e;
  const std::int16_t* rootsB = source.rootsB + e;
  __m256i sum = _mm256_setzero_si256();
  // Every pair in order where most are in use: each load is then its own
  // instruction, whose stride from one chunk to the next a prefetcher follows.
  if (source.pairCount > kRootPairs / 2) {
#pragma GCC unroll 13
    for (int p = 0; p < kRootPairs; ++p) {
      sum = AddPair(rootsA + p * source.pairPlane, rootsB + p * source.pairPlane, sum);
    }
  } else {
    for (int p = 0; p < source.pairCount; ++p) {
      sum = AddPair(rootsA + source.pairs[p], rootsB + source.pairs[p], sum);
    }
  }
  constexpr float kToScaled = 16.0f / (float(kRootScale) * float(kRootScale));
  const __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(kToScaled));
  const __m256 margin = _mm256_set1_ps(kBinMargin);
  const __m256i topBin = _mm256_set1_epi32(kFeatureBins - 1);
  const __m256i low = _mm256_min_epi32(
      _mm256_cvttps_epi32(_mm256_max_ps(_mm256_sub_ps(scaled, margin), _mm256_setzero_ps())),
      topBin);
  const __m256i high = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(scaled, margin)), topBin);
  const __m128i words =
      _mm_packs_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, _mm_setzero_si128()));
  auto uncertain = static_cast<std::uint32_t>(
      ~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(low, high))) & 0xff);
  if (u + kWide > source.computedWidth) {
    uncertain &= (1u << std::max(0, source.computedWidth - u)) - 1;
  }
  for (; uncertain != 0; uncertain &= uncertain - 1) {
    const int lane = std::countr_zero(uncertain);
    out[lane] = static_cast<std::uint8_t>(ExactBin(source, e + 2 * lane));
  }
}

// Round r as a window row reads it: the bin of the window of chunk column c and
// row q lies at origin + q * stride + c.
struct RoundField {
  const std::uint8_t* origin;
  std::size_t stride;
  const double* confidences;
};

// Sums of a pair of bins for 16 cells, as AddPair for eight.
[[gnu::target("avx512f,avx512bw")]] __m512i AddPair16(const std::int16_t* a, const std::int16_t* b,
                                                      __m512i sum) {
  return _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_loadu_si512(a), _mm512_loadu_si512(b)));
}

// Cells (u .. u + 15, v), as FieldChunk forms eight, all of them below the
// group's computedWidth.
[[gnu::target("avx512f,avx512bw")]] void FieldChunk16(const FieldSource& source, int u, int v,
                                                      std::uint8_t* out) {
  const std::size_t e = 2 * (std::size_t(v) * source.cellColumns + u);
  const std::int16_t* rootsA = source.rootsA + e;
  const std::int16_t* rootsB = source.rootsB + e;
  // (GCC 12's unmasked forms pass an undefined operand that it warns about;
  // with every lane selected the masked forms are the same.)
  constexpr __mmask16 kAll = 0xffff;
  __m512i sum = _mm512_setzero_si512();
  if (source.pairCount > kRootPairs / 2) {
#pragma GCC unroll 13
    for (int p = 0; p < kRootPairs; ++p) {
      sum = AddPair16(rootsA + p * source.pairPlane, rootsB + p * source.pairPlane, sum);
    }
  } else {
    for (int p = 0; p < source.pairCount; ++p) {
      sum = AddPair16(rootsA + source.pairs[p], rootsB + source.pairs[p], sum);
    }
  }
  constexpr float kToScaled = 16.0f / (float(kRootScale) * float(kRootScale));
  const __m512 scaled =
      _mm512_mul_ps(_mm512_maskz_cvtepi32_ps(kAll, sum), _mm512_set1_ps(kToScaled));
  const __m512 margin = _mm512_set1_ps(kBinMargin);
  const __m512i topBin = _mm512_set1_epi32(kFeatureBins - 1);
  const __m512i low = _mm512_maskz_min_epi32(
      kAll,
      _mm512_maskz_cvttps_epi32(
          kAll, _mm512_maskz_max_ps(kAll, _mm512_sub_ps(scaled, margin), _mm512_setzero_ps())),
      topBin);
  const __m512i high = _mm512_maskz_min_epi32(
      kAll, _mm512_maskz_cvttps_epi32(kAll, _mm512_add_ps(scaled, margin)), topBin);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm512_maskz_cvtepi32_epi8(kAll, low));
  for (auto uncertain = static_cast<std::uint32_t>(_mm512_cmpneq_epi32_mask(low, high));
       uncertain != 0; uncertain &= uncertain - 1) {
    const int lane = std::countr_zero(uncertain);
    out[lane] = static_cast<std::uint8_t>(ExactBin(source, e + 2 * lane));
  }
}

// What depends on the vector width, each compiled for its own instruction
// set: ScoreChunks<kChunks> adds the rounds' confidences of the windows
// [first, first + kWide * kChunks) of window row q, in round order, writing the
// first count of them to out; each lane sums its own terms in the reference's
// order.
struct Avx512Width {
  // Field chunks of 16 cells where a run has them.
  static constexpr bool kSixteenCells = true;

  // Chunks of eight windows scored together, their sums held in registers.
  static constexpr int kChunksTogether = 4;

  static std::vector<double> Unfielded(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
    return ScoreWindowsAvx512(plan, image, step, threads, scratch);
  }

  // Eight windows to a vector; vpermt2pd looks a lane's bin up in the 16 confidences.
  template <int kChunks>
  [[gnu::target("avx512f,avx512vl")]] static void ScoreChunks(std::span<const RoundField> rounds,
                                                              int q, int first, int count,
                                                              double* out) {
    __m512d score[kChunks];
    for (int c = 0; c < kChunks; ++c) score[c] = _mm512_setzero_pd();
    for (const RoundField& round : rounds) {
      const std::uint8_t* bins = round.origin + std::size_t(q) * round.stride + first;
      const __m512d low = _mm512_loadu_pd(round.confidences);
      const __m512d high = _mm512_loadu_pd(round.confidences + kWide);
      for (int c = 0; c < kChunks; ++c) {
        const __m512i bin = _mm512_maskz_cvtepu8_epi64(
            0xff, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bins + kWide * c)));
        score[c] = _mm512_add_pd(score[c], _mm512_permutex2var_pd(low, bin, high));
      }
    }
    alignas(64) double lanes[kWide * kChunks];
    for (int c = 0; c < kChunks; ++c) _mm512_store_pd(lanes + kWide * c, score[c]);
    std::copy(lanes, lanes + std::min(count, kWide * kChunks), out);
  }
};

// Four lanes to a vector, two vectors to a chunk of eight; AVX2 alone.
struct Avx2Width {
  static constexpr bool kSixteenCells = false;

  static constexpr int kChunksTogether = 2;

  static std::vector<double> Unfielded(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
    return ScoreWindowsAvx2(plan, image, step, threads, scratch);
  }

  // The 16 confidences lie in four vectors of four; vpermd takes a lane's
  // double from each by the bin's low two bits (as the 32-bit halves 2 k and
  // 2 k + 1, of which vpermd reads the low three bits), and two levels of
  // blends choose among the four by bits 2 and 3 (bits 3 and 4 of 2 k, shifted
  // to the lane's top bit, the one a blend reads). Faster than a gather here.
  template <int kChunks>
  [[gnu::target("avx2")]] static void ScoreChunks(std::span<const RoundField> rounds, int q,
                                                  int first, int count, double* out) {
    constexpr int kVectors = 2 * kChunks;
    __m256d score[kVectors];
    for (int c = 0; c < kVectors; ++c) score[c] = _mm256_setzero_pd();
    const __m256i oddHalves = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    for (const RoundField& round : rounds) {
      const std::uint8_t* bins = round.origin + std::size_t(q) * round.stride + first;
      __m256i confidence[4];
      for (int k = 0; k < 4; ++k) {
        confidence[k] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(round.confidences + kLanes * k));
      }
      for (int c = 0; c < kVectors; ++c) {
        std::int32_t four;
        std::memcpy(&four, bins + kLanes * c, sizeof four);
        const __m128i pairs = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), _mm_cvtsi32_si128(four));
        const __m256i doubled = _mm256_cvtepu8_epi32(pairs);
        const __m256i index = _mm256_add_epi32(_mm256_add_epi32(doubled, doubled), oddHalves);
        const __m256d bit2 = _mm256_castsi256_pd(_mm256_slli_epi64(index, 60));
        const __m256d bit3 = _mm256_castsi256_pd(_mm256_slli_epi64(index, 59));
        __m256d pick[4];
        for (int k = 0; k < 4; ++k) {
          pick[k] = _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(confidence[k], index));
        }
        const __m256d low = _mm256_blendv_pd(pick[0], pick[1], bit2);
        const __m256d high = _mm256_blendv_pd(pick[2], pick[3], bit2);
        score[c] = _mm256_add_pd(score[c], _mm256_blendv_pd(low, high, bit3));
      }
    }
    alignas(32) double lanes[kWide * kChunks];
    for (int c = 0; c < kVectors; ++c) _mm256_store_pd(lanes + kLanes * c, score[c]);
    std::copy(lanes, lanes + std::min(count, kWide * kChunks), out);
  }
};

// Each task forms the chunks of a band of rows and a run of chunk columns,
// group after group, row after row: each group's cells are then read in whole
// cache lines in order, and the next group's mostly lie within a window's
// reach of them (which a run wider than one chunk keeps on one core).
constexpr int kBandRows = 4;
constexpr int kRunChunks = 8;

template <class Width>
void FieldTask(std::span<const Group> groups, std::span<const FieldSource> sources, int firstColumn,
               int firstRow, std::uint8_t* fields) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const Group& g = groups[i];
    const int lastColumn = std::min(g.computedWidth, firstColumn + kWide * kRunChunks);
    const int lastRow = std::min(g.height, firstRow + kBandRows);
    for (int v = firstRow; v < lastRow; ++v) {
      std::uint8_t* row = fields + g.offset + std::size_t(v) * g.width;
      int u = firstColumn;
      if constexpr (Width::kSixteenCells) {
        for (; u + 2 * kWide <= lastColumn; u += 2 * kWide) FieldChunk16(sources[i], u, v, row + u);
      }
      for (; u < lastColumn; u += kWide) FieldChunk(sources[i], u, v, row + u);
    }
  }
}
template <class Width>
void ScoreWindowRow(std::span<const RoundField> rounds, int q, int columns, double* out) {
  constexpr int kTogether = Width::kChunksTogether;
  int first = 0;
  for (; first + kWide * kTogether <= columns; first += kWide * kTogether) {
    Width::template ScoreChunks<kTogether>(rounds, q, first, kWide * kTogether, out + first);
  }
  for (; first < columns; first += kWide) {
    Width::template ScoreChunks<1>(rounds, q, first, columns - first, out + first);
  }
}

template <class Width>
std::vector<double> ScoreWindowsFields(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
  // A phase's windows lie one cell apart exactly when the step divides 8. (Not
  // through std::lcm: GCC 12 with link-time optimisation took its absolute
  // value of the step wrongly here, and every step fell back.)
  if (kCellSide % step != 0) return Width::Unfielded(plan, image, step, threads, scratch);
  constexpr int laneStride = 1;
  const WindowGridSize grid = GridSize(image.width, image.height, step);
  std::vector<double> scores(std::size_t(grid.columns) * grid.rows, 0.0);
  LabelBins(image, threads, scratch.bins);
  std::vector<Group> groups = GroupFeatures(plan);
  std::vector<int> groupOf(plan.features.size());
  std::vector<Member> memberOf(plan.features.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const Member& m : groups[g].members) {
      groupOf[m.slot] = static_cast<int>(g);
      memberOf[m.slot] = m;
    }
  }
  PhaseStore& store = scratch.store;
  std::vector<std::uint8_t>& fields = scratch.fields;
  std::vector<RoundField> rounds(plan.roundFeature.size());
  for (const PhaseWindows& phase : Phases(grid, step)) {
    BuildPhaseStore(scratch.bins, phase.px, phase.py, laneStride, plan.sides, threads, store,
                    PhaseContents::kRoots);
    const std::array<std::uint32_t, kSideCount> sideBins = SideBins(store, plan.sides);
    // With one cell between neighbours, the phase's windows are a rectangle of cells.
    const int columns = static_cast<int>(phase.columns.size());
    const int rows = static_cast<int>(phase.rows.size());
    const int i0 = (phase.columns.front() * step - phase.px) / kCellSide;
    const int j0 = (phase.rows.front() * step - phase.py) / kCellSide;
    fields.resize(PlaceFields(i0, j0, columns, rows, groups));
    int fieldWidth = 0;
    int fieldHeight = 0;
    for (Group& g : groups) {
      fieldWidth = std::max(fieldWidth, g.computedWidth);
      fieldHeight = std::max(fieldHeight, g.height);
      // What no chunk computes: the lanes past the last chunk that windows' chunks read.
      for (int v = 0; v < g.height; ++v) {
        std::uint8_t* row = fields.data() + g.offset + std::size_t(v) * g.width;
        std::fill(row + RoundUp(g.computedWidth), row + g.width, std::uint8_t{0});
      }
    }
    std::vector<FieldSource> sources;
    for (const Group& g : groups) sources.push_back(SourceOf(store, g, sideBins));
    const int runs = (fieldWidth + kWide * kRunChunks - 1) / (kWide * kRunChunks);
    const int fieldTasks = runs * ((fieldHeight + kBandRows - 1) / kBandRows);
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      const int slot = plan.roundFeature[r];
      const Group& g = groups[groupOf[slot]];
      const Member& m = memberOf[slot];
      rounds[r] = {
          fields.data() + g.offset + std::size_t(m.ay - g.minAy) * g.width + (m.ax - g.minAx),
          g.width, plan.confidences[r].data()};
    }
#pragma omp parallel num_threads(threads)
    {
#pragma omp for schedule(dynamic, 1)
      for (int t = 0; t < fieldTasks; ++t) {
        FieldTask<Width>(groups, sources, kWide * kRunChunks * (t % runs), kBandRows * (t / runs),
                         fields.data());
      }
      std::vector<double> row(RoundUp(columns));
#pragma omp for schedule(dynamic, 1)
      for (int q = 0; q < rows; ++q) {
        ScoreWindowRow<Width>(rounds, q, columns, row.data());
        double* out = scores.data() + std::size_t(phase.rows[q]) * grid.columns;
        for (int c = 0; c < columns; ++c) out[phase.columns[c]] = row[c];
      }
    }
  }
  return scores;
}

}  // namespace

std::vector<double> ScoreWindowsFieldsAvx2(const ModelPlan& plan, GrayView image, int step,
                                           int threads, WindowScoringScratch& scratch) {
  return ScoreWindowsFields<Avx2Width>(plan, image, step, threads, scratch);
}

std::vector<double> ScoreWindowsFieldsAvx512(const ModelPlan& plan, GrayView image, int step,
                                             int threads, WindowScoringScratch& scratch) {
  return ScoreWindowsFields<Avx512Width>(plan, image, step, threads, scratch);
}
#endif

}  // namespace trainer
