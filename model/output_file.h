// Checked writes of the model's text files. A failed write or close is reported,
// never taken for success, and an append that fails leaves the file as it was.
#pragma once

#include <string>
#include <string_view>

namespace trainer {

struct FileOutcome {
  enum Step { kDone, kOpen, kWrite, kClose };
  Step failedStep;
  int error;  // errno of the failed step

  bool ok() const { return failedStep == kDone; }
};

// Creates or empties the file at path and writes content to it. When a write
// fails part-way, the file keeps only the whole lines that reached it.
FileOutcome ReplaceFile(const std::string& path, std::string_view content);

// Appends one line, with a single write unless that one is short; on failure
// the file is cut back to its length before the append, so it never keeps a
// partial line.
FileOutcome AppendToFile(const std::string& path, std::string_view line);

// "<path>: open failed: <system error text>" for a failed open, "<path>: write
// failed: ..." for a failed write or close.
std::string DescribeFailure(const std::string& path, const FileOutcome& outcome);

}  // namespace trainer
