#include "samples/truth_scenes.h"

#include <map>
#include <system_error>

namespace trainer {

namespace fs = std::filesystem;

namespace {

// The path the scene is read from, as one spelling: absolute and without "." or
// ".." steps, decided by the text alone.
std::string Spelling(const std::string& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return (error ? fs::path(path) : absolute).lexically_normal().string();
}

}  // namespace

Status AssignTruthToScenes(const std::vector<std::string>& scenePaths, const fs::path& truthPath,
                           const std::vector<TruthBox>& boxes, const std::vector<int>& lines,
                           SceneTruth& truth) {
  truth.boxes.assign(scenePaths.size(), {});
  truth.unmatched.clear();
  // The scenes by spelling, and the spellings by file name.
  std::map<std::string, std::vector<std::size_t>> bySpelling;
  std::map<std::string, std::vector<std::string>> spellingsByName;
  for (std::size_t i = 0; i < scenePaths.size(); ++i) {
    const std::string spelling = Spelling(scenePaths[i]);
    std::vector<std::size_t>& scenes = bySpelling[spelling];
    if (scenes.empty()) {
      spellingsByName[fs::path(scenePaths[i]).filename().string()].push_back(spelling);
    }
    scenes.push_back(i);
  }
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    const std::string& scene = boxes[b].scene;
    auto named = bySpelling.find(Spelling(scene));
    if (named == bySpelling.end() && fs::path(scene).filename() == scene) {
      const auto sameName = spellingsByName.find(scene);
      if (sameName != spellingsByName.end()) {
        const std::vector<std::string>& spellings = sameName->second;
        if (spellings.size() > 1) {
          const std::string& first = scenePaths[bySpelling[spellings[0]].front()];
          const std::string& second = scenePaths[bySpelling[spellings[1]].front()];
          return Status::Failure(truthPath.string() + " line " + std::to_string(lines[b]) +
                                 ": the scene " + scene + " could be " + first + " or " + second +
                                 "; name it by its path as the scenes are given");
        }
        named = bySpelling.find(spellings[0]);
      }
    }
    if (named == bySpelling.end()) {
      truth.unmatched.push_back(b);
      continue;
    }
    for (const std::size_t i : named->second) truth.boxes[i].push_back(boxes[b].box);
  }
  return {};
}

}  // namespace trainer
