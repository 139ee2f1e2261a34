// Reading back the model a training run leaves in its working directory: the
// feature of every round from ./OUTPUT/boost.dat, the overlap of every round
// from ./OUTPUT/EvaluatedValue.dat and the look-up table of round j from
// .OUTPUT/LUT/f_%07d.dat. The files carry six decimals, so a loaded table is
// the stored table, not the trainer's full-precision copy. Every function
// returns an empty string on success, otherwise a message for the user naming
// the file (and line, or round) and, for a model that is not whole, what to do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "model/model_layout.h"

namespace trainer {

// Asks LoadModel for every round of the last run.
inline constexpr int kAllRounds = 0;

// LUT file names number rounds with seven digits.
inline constexpr int kMaxRounds = 10'000'000;

struct Model {
  std::vector<std::int32_t> features;  // round r's feature index
  std::vector<LookupTable> tables;     // round r's look-up table
  std::vector<double> overlaps;        // round r's overlap, as stored
};

// The one entry point for a program that uses a model. The last run is made of
// the N LUT files in sequence from f_0000000.dat and the last N lines of each
// model file. The model is whole when both model files have the same number of
// lines, at least N, and each round read has an overlap line that its LUT file
// can have given (see overlap_range.h). Loads the first `rounds` rounds of the
// last run (all N with kAllRounds), the same model as row `rounds` of the
// scorer's per-round rates; a model that is not whole leaves `model` unusable.
// Precondition: rounds == kAllRounds or rounds >= 1.
[[nodiscard]] std::string LoadModel(const std::filesystem::path& workDir, int rounds, Model& model);

// How many LUT files exist in sequence f_0000000.dat, f_0000001.dat, ...
int CountLookupTables(const std::filesystem::path& workDir);

// The last `rounds` lines of boost.dat text ("%4d" lines); every line must be
// an index. Precondition: rounds >= 0.
[[nodiscard]] std::string ParseFeatureLines(std::string_view text, std::string_view name,
                                            int rounds, std::vector<std::int32_t>& features);

// One LUT file: exactly 16 lines "bin pos neg" for bins 0 .. 15 in order,
// values in 0 .. 1, each column summing to 1 within its rounding.
[[nodiscard]] std::string ParseLookupTable(std::string_view text, std::string_view name,
                                           LookupTable& table);

// The last `rounds` lines of EvaluatedValue.dat text, each a value in 0 .. 1.
// Precondition: rounds >= 0.
[[nodiscard]] std::string ParseOverlapLines(std::string_view text, std::string_view name,
                                            int rounds, std::vector<double>& overlaps);

}  // namespace trainer
