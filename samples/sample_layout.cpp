#include "samples/sample_layout.h"

#include <cstdio>

namespace trainer {

namespace {

std::string SampleFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f_%07d.dat", number);
  return name;
}

}  // namespace

std::filesystem::path ClassDirectory(const std::filesystem::path& root, bool positive) {
  return root / kSampleDataDirectory / (positive ? kPositiveDirectory : kNegativeDirectory);
}

std::filesystem::path NumberedSamplePath(const std::filesystem::path& directory, int number) {
  return directory / SampleFileName(number);
}

std::string SamplePath(std::string_view root, int sampleIndex, int positiveCount) {
  const bool positive = sampleIndex < positiveCount;
  const int number = positive ? sampleIndex : sampleIndex - positiveCount;
  return std::string(root) + kSampleDataDirectory + '/' +
         (positive ? kPositiveDirectory : kNegativeDirectory) + '/' + SampleFileName(number);
}

}  // namespace trainer
