// The model a training run leaves in its working directory, and the parsers of
// its files: the feature of every round from ./OUTPUT/boost.dat, the overlap of
// every round from ./OUTPUT/EvaluatedValue.dat and the look-up table of round j
// from .OUTPUT/LUT/f_%07d.dat. The files carry six decimals, so a parsed table
// is the stored table, not the trainer's full-precision copy. A parser's failure
// names the file (as `name`) and line. model_loader.h reads a whole model with them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "model/lookup_table.h"
#include "model/model_layout.h"

namespace trainer {

struct Model {
  std::vector<std::int32_t> features;  // round r's feature index
  std::vector<LookupTable> tables;     // round r's look-up table
  std::vector<double> overlaps;        // round r's overlap, as stored
};

// The last `rounds` lines of boost.dat text ("%4d" lines); every line must be
// an index. Precondition: rounds >= 0.
Status ParseFeatureLines(std::string_view text, std::string_view name, int rounds,
                         std::vector<std::int32_t>& features);

// One LUT file: exactly 16 lines "bin pos neg" for bins 0 .. 15 in order,
// values in 0 .. 1, each column summing to 1 within its rounding.
Status ParseLookupTable(std::string_view text, std::string_view name, LookupTable& table);

// The last `rounds` lines of EvaluatedValue.dat text, each a value in 0 .. 1.
// Precondition: rounds >= 0.
Status ParseOverlapLines(std::string_view text, std::string_view name, int rounds,
                         std::vector<double>& overlaps);

}  // namespace trainer
