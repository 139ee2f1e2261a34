/*
 * Gathers the paths of numbered sample files into the positive and negative lists of a SampleSet,
 * reporting failure as text and success as an empty string.
 */
#include "tools/sample_set.h"

#include <cstdio>
#include <system_error>

std::filesystem::path NumberedSamplePath(const std::filesystem::path& directory, int number) {
  char name[32];
  std::snprintf(name, sizeof name, "f_%07d.dat", number);
  return directory / name;
}

std::string AddSampleDirectory(const std::filesystem::path& directory, bool positive,
                               SampleSet& set) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    return directory.string() + " is not a directory" +
           (error ? ": " + error.message() : std::string());
  }
  std::vector<std::filesystem::path>& files = positive ? set.positives : set.negatives;
  // Numbers must run without a gap: with files 0, 1 and 3, only 0 and 1 are added. Paths are
  // appended, so a further call for the same class extends its list.
  for (int number = 0;; ++number) {
    std::filesystem::path path = NumberedSamplePath(directory, number);
    if (!std::filesystem::exists(path, error)) break;
    files.push_back(std::move(path));
  }
  return {};
}

std::string AddTrainingLayout(const std::filesystem::path& root, SampleSet& set) {
  std::string error = AddSampleDirectory(root / "BoostingData" / "posDat_64x128", true, set);
  if (error.empty())
    error = AddSampleDirectory(root / "BoostingData" / "negDat_64x128", false, set);
  return error;
}
