#include "model/model_layout.h"

#include <cstdio>

namespace trainer {

std::filesystem::path BoostFilePath(const std::filesystem::path& workDir) {
  return workDir / "OUTPUT" / "boost.dat";
}

std::filesystem::path EvaluatedValuePath(const std::filesystem::path& workDir) {
  return workDir / "OUTPUT" / "EvaluatedValue.dat";
}

std::filesystem::path LookupTablePath(const std::filesystem::path& workDir, int round) {
  char name[32];
  std::snprintf(name, sizeof name, kLutFileName, round);
  return workDir / ".OUTPUT" / "LUT" / name;
}

}  // namespace trainer
