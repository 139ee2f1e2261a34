// Reading back the model a training run leaves in its working directory: the
// feature of every round from the last lines of ./OUTPUT/boost.dat, the look-up
// table of round j from .OUTPUT/LUT/f_%07d.dat, and the overlaps from
// ./OUTPUT/EvaluatedValue.dat. The files carry six decimals, so a loaded table
// is the stored table, not the trainer's full-precision copy. Every loader
// returns an empty string on success, otherwise a message naming file and line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

// The trainer's build-time number of rounds.
inline constexpr int kDefaultRounds = 1000;

struct Model {
  std::vector<std::int32_t> features;  // round r's feature index
  std::vector<LookupTable> tables;     // round r's look-up table
};

// Precondition for all: rounds >= 1.
[[nodiscard]] std::string LoadModel(const std::filesystem::path& workDir, int rounds, Model& model);

// The overlap of each of the last `rounds` rounds.
[[nodiscard]] std::string LoadOverlaps(const std::filesystem::path& workDir, int rounds,
                                       std::vector<double>& overlaps);

// The last `rounds` lines of boost.dat text ("%4d" lines); every line must be an index.
[[nodiscard]] std::string ParseFeatureLines(std::string_view text, std::string_view name,
                                            int rounds, std::vector<std::int32_t>& features);

// One LUT file: exactly 16 lines "bin pos neg" for bins 0 .. 15 in order,
// values in 0 .. 1, each column summing to 1 within its rounding.
[[nodiscard]] std::string ParseLookupTable(std::string_view text, std::string_view name,
                                           LookupTable& table);

// The last `rounds` lines of EvaluatedValue.dat text, each a value in 0 .. 1.
[[nodiscard]] std::string ParseOverlapLines(std::string_view text, std::string_view name,
                                            int rounds, std::vector<double>& overlaps);

// ".OUTPUT/LUT/f_%07d.dat" of round j under workDir.
std::filesystem::path LookupTablePath(const std::filesystem::path& workDir, int round);
