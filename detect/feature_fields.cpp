#include "detect/feature_fields.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <span>
#include <tuple>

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

// The share scale of a group's block side (side / 8 - 1, as a group holds it).
ShareScale ScaleOfSide(int side) {
  return ShareScaleOf((side + 1) * kCellSide);
}

// Round r as a window row reads it: the bin of the window of chunk column c and
// row q lies at origin + q * stride + c.
struct RoundField {
  const std::uint8_t* origin;
  std::size_t stride;
  const double* confidences;
};

// The two pieces of the method that depend on the vector width, each compiled
// for its own instruction set: FieldChunk forms cells (u .. u + 7, v) of a
// group's field, their shares formed from the store's counts by the sides'
// ShareScale factors (FieldChunks a column of such chunks, each chunk's code
// inlined), and ScoreChunks<kChunks>
// adds the rounds' confidences of the windows [first, first + kWide * kChunks)
// of window row q, in round order, writing the first count of them to out. In
// both, each lane sums its own terms in the reference's order; a field's lane
// sums over the bins in which some lane of its vector has both counts nonzero,
// and a lane without both adds sqrt(+0.0), which leaves its sum as it was.
// Lanes past a group's computedWidth read the cells after the row's end, within
// the store's padding.
struct Avx512Width {
  // Chunks of eight windows scored together, their sums held in registers.
  static constexpr int kChunksTogether = 4;

  static std::vector<double> Unfielded(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
    return ScoreWindowsAvx512(plan, image, step, threads, scratch);
  }

  // The shares of eight counts.
  template <bool kReciprocal>
  [[gnu::target("avx512f,avx512vl")]] static __m512d Shares(const std::uint16_t* counts,
                                                            __m512d factor) {
    // (GCC 12's unmasked conversion passes an undefined operand that it warns
    // about; with every lane selected the masked form is the same.)
    const __m512d c = _mm512_maskz_cvtepi32_pd(
        0xff, _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(counts))));
    return kReciprocal ? _mm512_mul_pd(c, factor) : _mm512_div_pd(c, factor);
  }

  template <bool kReciprocalA, bool kReciprocalB>
  [[gnu::target("avx512f,avx512vl,bmi")]] static void FieldChunk(const PhaseStore& store,
                                                                 const Group& g, int u, int v,
                                                                 double scaleA, double scaleB,
                                                                 std::uint8_t* fields) {
    const std::size_t plane = store.plane;
    const std::size_t a = std::size_t(g.top + v) * store.cellColumns + g.left + u;
    const std::size_t b = a + std::ptrdiff_t(g.dy) * store.cellColumns + g.dx;
    const std::uint16_t* countsA = store.counts[g.sideA].data() + a;
    const std::uint16_t* countsB = store.counts[g.sideB].data() + b;
    const __m512d factorA = _mm512_set1_pd(scaleA);
    const __m512d factorB = _mm512_set1_pd(scaleB);
    constexpr __mmask8 kAll = 0xff;
    const __m256i both = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(store.masks[g.sideA].data() + a)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(store.masks[g.sideB].data() + b)));
    __m128i any = _mm_or_si128(_mm256_castsi256_si128(both), _mm256_extracti128_si256(both, 1));
    any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0x4e));
    any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0xb1));
    __m512d acc = _mm512_setzero_pd();
    for (auto m = static_cast<std::uint32_t>(_mm_cvtsi128_si32(any)); m != 0; m &= m - 1) {
      const std::size_t k = std::size_t(std::countr_zero(m)) * plane;
      const __m512d va = Shares<kReciprocalA>(countsA + k, factorA);
      const __m512d vb = Shares<kReciprocalB>(countsB + k, factorB);
      acc = _mm512_add_pd(acc, _mm512_maskz_sqrt_pd(kAll, _mm512_mul_pd(vb, va)));
    }
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    const __m256i bin =
        _mm256_min_epi32(_mm512_maskz_cvttpd_epi32(kAll, _mm512_mul_pd(acc, _mm512_set1_pd(16.0))),
                         _mm256_set1_epi32(kFeatureBins - 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fields + g.offset + std::size_t(v) * g.width + u),
                     _mm256_maskz_cvtepi32_epi8(kAll, bin));
  }

  // Chunks (u, v) for firstRow <= v < lastRow.
  template <bool kReciprocalA, bool kReciprocalB>
  [[gnu::target("avx512f,avx512vl,bmi")]] static void FieldChunks(const PhaseStore& store,
                                                                  const Group& g, int u,
                                                                  int firstRow, int lastRow,
                                                                  double scaleA, double scaleB,
                                                                  std::uint8_t* fields) {
    for (int v = firstRow; v < lastRow; ++v) {
      FieldChunk<kReciprocalA, kReciprocalB>(store, g, u, v, scaleA, scaleB, fields);
    }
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

// Four lanes to a vector, two vectors to a chunk; AVX2 and BMI1 (the bin
// loop's tzcnt and blsr) alone. Each of a field chunk's two vectors walks its
// own four cells' bins, fewer than the eight cells' union, which measured faster.
struct Avx2Width {
  static constexpr int kChunksTogether = 2;

  static std::vector<double> Unfielded(const ModelPlan& plan, GrayView image, int step, int threads,
                                       WindowScoringScratch& scratch) {
    return ScoreWindowsAvx2(plan, image, step, threads, scratch);
  }

  // The shares of four counts.
  template <bool kReciprocal>
  [[gnu::target("avx2")]] static __m256d Shares(const std::uint16_t* counts, __m256d factor) {
    const __m256d c = _mm256_cvtepi32_pd(
        _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(counts))));
    return kReciprocal ? _mm256_mul_pd(c, factor) : _mm256_div_pd(c, factor);
  }

  // The sums of four cells over the bins in which some of them has both
  // counts nonzero (both: the four cells' masks of such bins).
  template <bool kReciprocalA, bool kReciprocalB>
  [[gnu::target("avx2,bmi")]] static __m256d HalfSums(const std::uint16_t* countsA,
                                                      const std::uint16_t* countsB, __m256d factorA,
                                                      __m256d factorB, std::size_t plane,
                                                      __m128i both) {
    __m128i any = _mm_or_si128(both, _mm_shuffle_epi32(both, 0x4e));
    any = _mm_or_si128(any, _mm_shuffle_epi32(any, 0xb1));
    __m256d sum = _mm256_setzero_pd();
    for (auto m = static_cast<std::uint32_t>(_mm_cvtsi128_si32(any)); m != 0; m &= m - 1) {
      const std::size_t k = std::size_t(std::countr_zero(m)) * plane;
      const __m256d va = Shares<kReciprocalA>(countsA + k, factorA);
      const __m256d vb = Shares<kReciprocalB>(countsB + k, factorB);
      sum = _mm256_add_pd(sum, _mm256_sqrt_pd(_mm256_mul_pd(vb, va)));
    }
    return sum;
  }

  template <bool kReciprocalA, bool kReciprocalB>
  [[gnu::target("avx2,bmi")]] static void FieldChunk(const PhaseStore& store, const Group& g, int u,
                                                     int v, double scaleA, double scaleB,
                                                     std::uint8_t* fields) {
    const std::size_t plane = store.plane;
    const std::size_t a = std::size_t(g.top + v) * store.cellColumns + g.left + u;
    const std::size_t b = a + std::ptrdiff_t(g.dy) * store.cellColumns + g.dx;
    const std::uint16_t* countsA = store.counts[g.sideA].data() + a;
    const std::uint16_t* countsB = store.counts[g.sideB].data() + b;
    const __m256d factorA = _mm256_set1_pd(scaleA);
    const __m256d factorB = _mm256_set1_pd(scaleB);
    const __m256i both = _mm256_and_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(store.masks[g.sideA].data() + a)),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(store.masks[g.sideB].data() + b)));
    const __m256d low = HalfSums<kReciprocalA, kReciprocalB>(countsA, countsB, factorA, factorB,
                                                             plane, _mm256_castsi256_si128(both));
    const __m256d high =
        HalfSums<kReciprocalA, kReciprocalB>(countsA + kLanes, countsB + kLanes, factorA, factorB,
                                             plane, _mm256_extracti128_si256(both, 1));
    // 16 x is exact; truncation toward zero, then the top bin for 16 and above.
    const __m256d sixteen = _mm256_set1_pd(16.0);
    const __m128i topBin = _mm_set1_epi32(kFeatureBins - 1);
    const __m128i binLow = _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(low, sixteen)), topBin);
    const __m128i binHigh =
        _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(high, sixteen)), topBin);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(binLow, binHigh), _mm_setzero_si128());
    _mm_storel_epi64(reinterpret_cast<__m128i*>(fields + g.offset + std::size_t(v) * g.width + u),
                     bytes);
  }

  // Chunks (u, v) for firstRow <= v < lastRow.
  template <bool kReciprocalA, bool kReciprocalB>
  [[gnu::target("avx2,bmi")]] static void FieldChunks(const PhaseStore& store, const Group& g,
                                                      int u, int firstRow, int lastRow,
                                                      double scaleA, double scaleB,
                                                      std::uint8_t* fields) {
    for (int v = firstRow; v < lastRow; ++v) {
      FieldChunk<kReciprocalA, kReciprocalB>(store, g, u, v, scaleA, scaleB, fields);
    }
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

// Each task walks a column of chunks down a band of rows through every group,
// so that the counts its cells read stay in the core's cache (the groups' cells
// of one place lie within a window's reach of each other).
constexpr int kBandRows = 16;

template <class Width>
void FieldTask(const PhaseStore& store, std::span<const Group> groups, int u, int firstRow,
               std::uint8_t* fields) {
  for (const Group& g : groups) {
    if (u >= g.computedWidth) continue;
    const int lastRow = std::min(g.height, firstRow + kBandRows);
    const ShareScale a = ScaleOfSide(g.sideA);
    const ShareScale b = ScaleOfSide(g.sideB);
    if (a.exact && b.exact) {
      Width::template FieldChunks<true, true>(store, g, u, firstRow, lastRow, a.factor, b.factor,
                                              fields);
    } else if (a.exact) {
      Width::template FieldChunks<true, false>(store, g, u, firstRow, lastRow, a.factor, b.factor,
                                               fields);
    } else if (b.exact) {
      Width::template FieldChunks<false, true>(store, g, u, firstRow, lastRow, a.factor, b.factor,
                                               fields);
    } else {
      Width::template FieldChunks<false, false>(store, g, u, firstRow, lastRow, a.factor, b.factor,
                                                fields);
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
                    PhaseContents::kCounts);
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
    const int chunkColumns = (fieldWidth + kWide - 1) / kWide;
    const int fieldTasks = chunkColumns * ((fieldHeight + kBandRows - 1) / kBandRows);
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
        FieldTask<Width>(store, groups, kWide * (t % chunkColumns), kBandRows * (t / chunkColumns),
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
