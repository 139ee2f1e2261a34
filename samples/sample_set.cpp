#include "samples/sample_set.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>

namespace trainer {

Status AddSampleDirectory(const std::filesystem::path& directory, bool positive, SampleSet& set) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    return Status::Failure(directory.string() + " is not a directory" +
                               (error ? ": " + error.message() : std::string()),
                           error.value());
  }
  std::vector<std::filesystem::path>& files = positive ? set.positives : set.negatives;
  for (int number = 0;; ++number) {
    std::filesystem::path path = NumberedSamplePath(directory, number);
    // The name itself, not what a link at it names: a dangling link or a link
    // loop is one of the set's files, whose read then fails naming it, rather
    // than the silent end of the set.
    const std::filesystem::file_status entry = std::filesystem::symlink_status(path, error);
    if (entry.type() == std::filesystem::file_type::not_found) break;
    if (error) {
      return Status::Failure(path.string() + ": " + error.message(), error.value());
    }
    files.push_back(std::move(path));
  }
  return {};
}

Status AddTrainingLayout(const std::filesystem::path& root, SampleSet& set) {
  Status added = AddSampleDirectory(ClassDirectory(root, true), true, set);
  if (added.ok()) added = AddSampleDirectory(ClassDirectory(root, false), false, set);
  return added;
}

std::vector<int> SampleFileNumbers(const std::filesystem::path& directory) {
  std::vector<int> numbers;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    int number = 0;
    char end = 0;
    // Exactly "f_", seven digits, ".dat": the name written back must be the same.
    if (name.size() == 13 && std::sscanf(name.c_str(), "f_%7d.da%c", &number, &end) == 2 &&
        end == 't' && number >= 0 && NumberedSamplePath(directory, number).filename() == name) {
      numbers.push_back(number);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

}  // namespace trainer
