// Checked writes of the model's text files. A failed write or close is reported,
// never taken for success, and an append that fails leaves the file as it was.
// A failure's message names the path as given, the step and the system's reason:
// "<path>: open failed: <system error>" for a failed open, "<path>: write failed:
// ..." for a failed write or close (a close that fails reports bytes that never
// reached the file: to the user it is a failed write); its system error is the
// failed call's errno.
#pragma once

#include <string>
#include <string_view>

#include "common/status.h"

namespace trainer {

// Creates or empties the file at path and writes content to it. When a write
// fails part-way, the file keeps only the whole lines that reached it.
Status ReplaceFile(const std::string& path, std::string_view content);

// Appends one line, with a single write unless that one is short; on failure
// the file is cut back to its length before the append, so it never keeps a
// partial line.
Status AppendToFile(const std::string& path, std::string_view line);

}  // namespace trainer
