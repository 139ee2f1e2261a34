// Reading a whole model back: which rounds form the last run in a working
// directory, and whether every round read is the same round in all its files.
// A failure names the file (and line, or round) and, for a model that is not
// whole, what to do.
#pragma once

#include <filesystem>
#include <vector>

#include "common/status.h"
#include "model/model_files.h"

namespace trainer {

// Asks LoadModel for every round of the last run.
inline constexpr int kAllRounds = 0;

// LUT file names number rounds with seven digits.
inline constexpr int kMaxRounds = 10'000'000;

// The one entry point for a program that uses a model. The last run is made of
// the N LUT files in sequence from f_0000000.dat and the last N lines of each
// model file. The model is whole when both model files have the same number of
// lines, at least N, and each round read has an overlap line that its LUT file
// can have given (see overlap_range.h). Loads the first `rounds` rounds of the
// last run (all N with kAllRounds), the same model as row `rounds` of the
// scorer's per-round rates; a model that is not whole leaves `model` unusable.
// The LUT files are read by `threads` threads at once; the failure reported is
// the first round's that fails, whatever the threads.
// Precondition: rounds == kAllRounds or rounds >= 1; threads >= 1.
Status LoadModel(const std::filesystem::path& workDir, int rounds, Model& model, int threads = 1);

// How many LUT files exist in sequence f_0000000.dat, f_0000001.dat, ... (a
// link counts, wherever it leads).
int CountLookupTables(const std::filesystem::path& workDir);

// Every file LoadModel may read: both model files and the LUT files in sequence.
std::vector<std::filesystem::path> ModelFilePaths(const std::filesystem::path& workDir);

}  // namespace trainer
