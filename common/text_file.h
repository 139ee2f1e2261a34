// The line structure of the trainer's text files, for the tools that read them
// back (whole, with common/whole_read.h).
#pragma once

#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

// The lines of a text whose lines end in LF or CR LF, without their line ends.
// Fails for a last line without a line end (which a complete write never
// leaves), naming `name` and the line.
Status SplitLines(std::string_view text, std::string_view name,
                  std::vector<std::string_view>& lines);

}  // namespace trainer
