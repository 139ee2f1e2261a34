#include "model/model_writer.h"

#include <cstdio>
#include <string>

#include "model/model_layout.h"
#include "model/output_file.h"

namespace trainer {

Status WriteLookupTable(int round, const LookupTable& table) {
  char name[32];
  std::snprintf(name, sizeof name, kLutFileName, round);
  const std::string path = std::string(kLutDirectory) + name;
  std::string text;
  for (int b = 0; b < kFeatureBins; ++b) {
    char line[96];
    std::snprintf(line, sizeof line, kLutLine, b, table.bins[b].pos, table.bins[b].neg);
    text += line;
  }
  return ReplaceFile(path, text);
}

Status AppendModelLines(std::int32_t feature, double overlap) {
  char featureLine[32];
  char overlapLine[64];
  std::snprintf(featureLine, sizeof featureLine, kFeatureLine, feature);
  std::snprintf(overlapLine, sizeof overlapLine, kOverlapLine, overlap);
  Status boost = AppendToFile(kBoostFile, featureLine);
  if (!boost.ok()) return boost;
  return AppendToFile(kEvaluatedValueFile, overlapLine);
}

}  // namespace trainer
