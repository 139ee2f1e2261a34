// The random numbers of the synthetic images: splitmix64, tiny, fast and fully
// specified, unlike the standard distributions whose output differs between
// library implementations.
#pragma once

#include <cstdint>

namespace trainer {

class SceneRandom {
 public:
  explicit SceneRandom(std::uint64_t seed) : state_(seed) {}

  // A generator for one independent stream of a seed, e.g. one image of a set.
  static SceneRandom ForStream(std::uint64_t seed, std::uint64_t stream) {
    return SceneRandom(Mix(seed ^ Mix(stream)));
  }

  std::uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15); }

  // Uniform in lo ... hi (inclusive) by the multiply-shift map over 32 random bits.
  // Precondition: lo <= hi.
  int Between(int lo, int hi) {
    const auto span = static_cast<std::uint64_t>(hi - lo + 1);
    return lo + static_cast<int>(((Next() >> 32) * span) >> 32);
  }

  bool Chance(int percent) { return Between(0, 99) < percent; }

  static std::uint64_t Mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace trainer
