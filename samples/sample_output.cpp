#include "samples/sample_output.h"

#include <cstdio>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "common/standard_output.h"
#include "samples/sample_layout.h"
#include "samples/sample_set.h"

namespace trainer {

namespace {

std::string Name(int number) {
  return NumberedSamplePath({}, number).string();
}

int CountInSequence(const std::vector<int>& numbers) {
  int inSequence = 0;
  while (inSequence < static_cast<int>(numbers.size()) && numbers[inSequence] == inSequence) {
    ++inSequence;
  }
  return inSequence;
}

}  // namespace

std::string SampleFileCount(long long count) {
  return std::to_string(count) + (count == 1 ? " sample file" : " sample files");
}

Status NextSampleNumber(const std::filesystem::path& directory, long long count, int& next) {
  const std::vector<int> numbers = SampleFileNumbers(directory);
  next = CountInSequence(numbers);
  if (next < static_cast<int>(numbers.size())) {
    return Status::Failure(directory.string() + ": the numbering has a gap: " + Name(next) +
                           " is missing but " + Name(numbers[next]) +
                           " is there, and new files would make the ones after the gap read "
                           "with them (renumber or remove them)");
  }
  if (next + count - 1 > kMaxSampleNumber) {
    return Status::Failure(directory.string() + ": " + SampleFileCount(count) + " after " +
                           Name(next - 1) + " would pass the last file number " +
                           std::to_string(kMaxSampleNumber));
  }
  return {};
}

Status SampleFileWriter::Open(const std::filesystem::path& directory, int first) {
  directory_ = directory;
  next_ = first;
  std::error_code made;
  if (!std::filesystem::create_directories(directory, made) && made) {
    return Status::Failure("cannot create " + directory.string() + ": " + made.message(),
                           made.value());
  }
  return {};
}

Status SampleFileWriter::Write(std::string_view text) {
  // Written under a temporary name and renamed, so no partial sample file is left.
  if (Status written = WriteFileAtomically(NumberedSamplePath(directory_, next_), text, 0666);
      !written.ok()) {
    return written;
  }
  ++next_;
  return {};
}

// Files after the last one written were left by an earlier write and are read
// with the new ones while in sequence; files after a gap are never read.
void ReportSequence(const char* program, const std::filesystem::path& directory, int first,
                    int last) {
  const std::vector<int> numbers = SampleFileNumbers(directory);
  const int inSequence = CountInSequence(numbers);
  if (inSequence == 0) {
    PrintStandardOutput("%s: %s holds no sample files in sequence (f_0000000.dat is missing)\n",
                        program, directory.c_str());
  } else {
    PrintStandardOutput("%s: %s holds %s in sequence, f_0000000.dat ... %s\n", program,
                        directory.c_str(), SampleFileCount(inSequence).c_str(),
                        Name(inSequence - 1).c_str());
  }
  if (inSequence - 1 > last) {
    std::fprintf(stderr,
                 "%s: warning: %s ... %s after the ones written %s left from before "
                 "and read with them\n",
                 program, Name(last + 1).c_str(), Name(inSequence - 1).c_str(),
                 inSequence - 1 - last == 1 ? "is" : "are");
  }
  const int beyond = static_cast<int>(numbers.size()) - inSequence;
  if (beyond > 0) {
    std::fprintf(stderr,
                 "%s: warning: the sequence ends before the missing %s, so %s from %s "
                 "on %s never read%s\n",
                 program, Name(inSequence).c_str(), SampleFileCount(beyond).c_str(),
                 Name(numbers[inSequence]).c_str(), beyond == 1 ? "is" : "are",
                 first > inSequence ? ", the ones written among them" : "");
  }
}

}  // namespace trainer
