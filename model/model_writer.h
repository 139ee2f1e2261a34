// The trainer's writes of its model, a round at a time, relative to the working
// directory (or under a directory given): the round's LUT file, then its lines appended to
// boost.dat and EvaluatedValue.dat (formats and names in model_layout.h), through the checked
// writes of output_file.h. A failure is a Status whose message names the file
// as the trainer prints it, the step and the system's reason
// (".OUTPUT/LUT/f_0000000.dat: open failed: No such file or directory") and
// whose system error is the failed call's errno.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/status.h"
#include "model/lookup_table.h"

namespace trainer {

// With an empty workDir the files are named as the trainer prints them, relative
// to the working directory; otherwise they are those under workDir
// (model_layout.h's paths).

// Creates or replaces .OUTPUT/LUT/f_%07d.dat of `round` with the table's 16
// lines. Precondition: 0 <= round < 10^7.
Status WriteLookupTable(int round, const LookupTable& table,
                        const std::filesystem::path& workDir = {});

// Appends the round's feature to ./OUTPUT/boost.dat, then its overlap to
// ./OUTPUT/EvaluatedValue.dat. A file whose append fails is left as it was, and
// when boost.dat fails EvaluatedValue.dat is not touched.
Status AppendModelLines(std::int32_t feature, double overlap,
                        const std::filesystem::path& workDir = {});

// Removes the model files an earlier run left (boost.dat, EvaluatedValue.dat and
// every LUT file f_%07d.dat), so that the next rounds start them afresh. Other
// files stay. Fails naming the first file that could not be removed.
Status RemoveModelFiles(const std::filesystem::path& workDir = {});

}  // namespace trainer
