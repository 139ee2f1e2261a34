// The trainer's writes of its model, a round at a time, relative to the working
// directory: the round's LUT file, then its lines appended to boost.dat and
// EvaluatedValue.dat (formats and names in model_layout.h), through the checked
// writes of output_file.h. A failure is a Status whose message names the file
// as the trainer prints it, the step and the system's reason
// (".OUTPUT/LUT/f_0000000.dat: open failed: No such file or directory") and
// whose system error is the failed call's errno.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "model/lookup_table.h"

namespace trainer {

// Creates or replaces .OUTPUT/LUT/f_%07d.dat of `round` with the table's 16
// lines. Precondition: 0 <= round < 10^7.
Status WriteLookupTable(int round, const LookupTable& table);

// Appends the round's feature to ./OUTPUT/boost.dat, then its overlap to
// ./OUTPUT/EvaluatedValue.dat. A file whose append fails is left as it was, and
// when boost.dat fails EvaluatedValue.dat is not touched.
Status AppendModelLines(std::int32_t feature, double overlap);

}  // namespace trainer
