// Refusing a run whose output would replace one of its own inputs (detect
// --picture-dir scenes scenes/a.png, a CSV written over the model it scores
// with): the same file, by device and inode, however the paths spell it
// (through links, "./", "..", hard links).
#pragma once

#include <filesystem>
#include <vector>

#include "common/status.h"

namespace trainer {

// Fails for the first output that is one of the inputs: "cannot write <output>:
// it is the input <input>". Only paths that exist and are regular files can
// match; one that does not exist yet, or a FIFO or device written in place,
// replaces nothing.
Status RefuseOutputsOverInputs(const std::vector<std::filesystem::path>& inputs,
                               const std::vector<std::filesystem::path>& outputs);

}  // namespace trainer
