// Which scene of a run each true box belongs to. A box's scene names a scene of
// the run by its path, taken relative to the working directory as the run's
// scene paths are ("scenes/a.pgm", "./scenes/a.pgm" and the absolute path are
// one scene; links are not followed), or else by its bare file name when exactly
// one scene of the run has that name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/status.h"
#include "imaging/box.h"
#include "samples/truth_csv.h"

namespace trainer {

struct SceneTruth {
  std::vector<std::vector<Box>> boxes;  // per scene of the run, in the truth's order
  std::vector<std::size_t> unmatched;   // the truth boxes that name no scene of the run
};

// Fills truth.boxes (one entry per scene path, a path given twice getting the
// boxes twice) and truth.unmatched. Fails, naming the truth file, the line and
// both scenes' paths, when a bare file name is that of two different scenes.
// Precondition: lines holds the line of each box (ReadTruthCsv).
Status AssignTruthToScenes(const std::vector<std::string>& scenePaths,
                           const std::filesystem::path& truthPath,
                           const std::vector<TruthBox>& boxes, const std::vector<int>& lines,
                           SceneTruth& truth);

}  // namespace trainer
