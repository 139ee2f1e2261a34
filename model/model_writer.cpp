#include "model/model_writer.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "model/model_layout.h"
#include "model/output_file.h"

namespace trainer {

Status WriteLookupTable(int round, const LookupTable& table, const std::filesystem::path& workDir) {
  char name[32];
  std::snprintf(name, sizeof name, kLutFileName, round);
  const std::string path = workDir.empty() ? std::string(kLutDirectory) + name
                                           : LookupTablePath(workDir, round).string();
  std::string text;
  for (int b = 0; b < kFeatureBins; ++b) {
    char line[96];
    std::snprintf(line, sizeof line, kLutLine, b, table.bins[b].pos, table.bins[b].neg);
    text += line;
  }
  return ReplaceFile(path, text);
}

Status AppendModelLines(std::int32_t feature, double overlap,
                        const std::filesystem::path& workDir) {
  char featureLine[32];
  char overlapLine[64];
  std::snprintf(featureLine, sizeof featureLine, kFeatureLine, feature);
  std::snprintf(overlapLine, sizeof overlapLine, kOverlapLine, overlap);
  const bool here = workDir.empty();
  Status boost = AppendToFile(here ? kBoostFile : BoostFilePath(workDir).string(), featureLine);
  if (!boost.ok()) return boost;
  return AppendToFile(here ? kEvaluatedValueFile : EvaluatedValuePath(workDir).string(),
                      overlapLine);
}

Status RemoveModelFiles(const std::filesystem::path& workDir) {
  const std::filesystem::path dir = workDir.empty() ? "." : workDir;
  std::vector<std::filesystem::path> files = {BoostFilePath(dir), EvaluatedValuePath(dir)};
  std::error_code error;
  const std::filesystem::path lutDir = LookupTablePath(dir, 0).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(lutDir, error)) {
    int round = 0;
    char end = 0;
    const std::string name = entry.path().filename().string();
    if (std::sscanf(name.c_str(), "f_%7d.da%c", &round, &end) == 2 && end == 't' && round >= 0 &&
        LookupTablePath(dir, round).filename() == name) {
      files.push_back(entry.path());
    }
  }
  if (error && error != std::errc::no_such_file_or_directory) {
    return Status::Failure(lutDir.string() + ": listing failed: " + SystemErrorText(error.value()),
                           error.value());
  }
  for (const std::filesystem::path& file : files) {
    if (!std::filesystem::remove(file, error) && error) {
      return Status::Failure(file.string() + ": remove failed: " + SystemErrorText(error.value()),
                             error.value());
    }
  }
  return {};
}

}  // namespace trainer
