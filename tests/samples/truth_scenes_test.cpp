// Which scene each true box belongs to: by the path as the scenes are given,
// spelled any way that names the same path, or by a file name only one scene has.
#include "samples/truth_scenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace trainer {

namespace {

TEST(AssignTruthToScenes, ByPathOrUnambiguousName) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    const char* name;
    std::vector<std::string> scenes;
    std::vector<std::string> truth;    // one box per entry, its x the entry's index
    std::vector<std::vector<int>> xs;  // per scene, the boxes it gets
    std::vector<std::size_t> unmatched;
  };
  const Case cases[] = {
      {"a name in two folders is each folder's by path",
       {"s1/a.pgm", "s2/a.pgm"},
       {"s2/a.pgm", "s1/a.pgm", "./s1/a.pgm", "s2/../s1/a.pgm", cwd + "/s2/a.pgm"},
       {{1, 2, 3}, {0, 4}},
       {}},
      {"a bare name one scene has",
       {"s1/a.pgm", "s2/b.pgm", "c.pgm"},
       {"b.pgm", "a.pgm", "c.pgm", "./c.pgm"},
       {{1}, {0}, {2, 3}},
       {}},
      {"a path is the scene at that path, before any name",
       {"a.pgm", "s2/a.pgm"},
       {"a.pgm", "s2/a.pgm"},
       {{0}, {1}},
       {}},
      {"no scene of the run",
       {"s1/a.pgm"},
       {"b.pgm", "s1/a.pgm", "s2/a.pgm", "s1", "a"},
       {{1}},
       {0, 2, 3, 4}},
      {"a scene given twice gets its boxes twice",
       {"s1/a.pgm", "./s1/a.pgm"},
       {"a.pgm"},
       {{0}, {0}},
       {}},
  };
  for (const Case& c : cases) {
    std::vector<TruthBox> boxes;
    std::vector<int> lines;
    for (std::size_t i = 0; i < c.truth.size(); ++i) {
      boxes.push_back({c.truth[i], {double(i), 0, 1, 1}});
      lines.push_back(int(i) + 2);
    }
    SceneTruth truth;
    ASSERT_EQ(AssignTruthToScenes(c.scenes, "t.csv", boxes, lines, truth).message(), "") << c.name;
    ASSERT_EQ(truth.boxes.size(), c.scenes.size()) << c.name;
    for (std::size_t s = 0; s < c.scenes.size(); ++s) {
      std::vector<int> xs;
      for (const Box& box : truth.boxes[s]) xs.push_back(int(box.x));
      EXPECT_EQ(xs, c.xs[s]) << c.name << ": " << c.scenes[s];
    }
    EXPECT_EQ(truth.unmatched, c.unmatched) << c.name;
  }
}

TEST(AssignTruthToScenes, RefusesANameOfTwoScenesNamingBoth) {
  const std::vector<TruthBox> boxes = {{"s1/a.pgm", {0, 0, 1, 1}}, {"a.pgm", {0, 0, 1, 1}}};
  SceneTruth truth;
  EXPECT_EQ(AssignTruthToScenes({"s1/a.pgm", "s2/a.pgm"}, "t.csv", boxes, {2, 7}, truth).message(),
            "t.csv line 7: the scene a.pgm could be s1/a.pgm or s2/a.pgm; name it by its path as "
            "the scenes are given");
}

}  // namespace

}  // namespace trainer
