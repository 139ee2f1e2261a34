// Writing numbered sample files into a class directory, the way every program
// that makes samples writes them: the directory created when absent, each file
// written whole under a temporary name and renamed, and afterwards what a
// reader of the directory in sequence will see.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/status.h"

namespace trainer {

// File numbers have seven digits.
inline constexpr int kMaxSampleNumber = 9'999'999;

// "1 sample file", "2 sample files".
std::string SampleFileCount(long long count);

// How many files the directory holds in sequence from f_0000000.dat: the number
// of the next file that extends the sequence. Fails, naming the directory and
// the first file after the gap, when it holds files beyond a missing number, since
// new files would close the gap and make the files after it readable with them;
// and when count more files would pass the last file number.
Status NextSampleNumber(const std::filesystem::path& directory, long long count, int& next);

// Writes sample texts as consecutive numbered files.
class SampleFileWriter {
 public:
  // Creates the directory when it is missing; the first file written is number
  // `first`. Precondition: 0 <= first <= kMaxSampleNumber.
  Status Open(const std::filesystem::path& directory, int first);

  // Writes the next file atomically. Precondition: Open succeeded and fewer than
  // kMaxSampleNumber + 1 - first files have been written.
  Status Write(std::string_view text);

  // One past the number of the last file written.
  int next() const { return next_; }

 private:
  std::filesystem::path directory_;
  int next_ = 0;
};

// Prints, prefixed by the program's name, how many files the directory holds in
// sequence after a write of files first ... last, and warns on standard error
// about files left from before that are read with them or never read.
void ReportSequence(const char* program, const std::filesystem::path& directory, int first,
                    int last);

}  // namespace trainer
