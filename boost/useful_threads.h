// How many threads an elementwise pass over the samples should use. Forking a
// team costs more than multiplying the 11346 weights of a round, so small passes
// run on the calling thread; splitting elementwise work never changes a result.
#pragma once

#include <algorithm>

namespace trainer {

inline constexpr int kMinItemsPerThread = 1 << 16;

// Precondition: threads >= 1.
inline int UsefulThreads(int items, int threads) {
  return std::clamp(items / kMinItemsPerThread, 1, threads);
}

}  // namespace trainer
