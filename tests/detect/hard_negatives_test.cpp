// The choice of hard negatives among detections: the overlap bound, windows
// taken once per scene, scale and origin (in one run and across runs through the
// record), and the cap keeping the highest scores in their order.
#include "detect/hard_negatives.h"

#include <gtest/gtest.h>

#include "detect/detector.h"
#include "detect/mined_record.h"
#include "reference/test_files.h"

namespace trainer {

namespace {

Detection At(int column, int row, double scale, double score) {
  return {WindowBox(column, row, 8, scale), score, scale};
}

std::vector<std::tuple<int, double, int, int>> Places(const std::vector<MinedWindow>& windows) {
  std::vector<std::tuple<int, double, int, int>> places;
  for (const MinedWindow& w : windows) places.emplace_back(w.scene, w.scale, w.x, w.y);
  return places;
}

TEST(SelectHardNegatives, TakesDetectionsBelowTheOverlapWithEveryTrueBox) {
  const std::vector<Box> truth = {{0, 0, 64, 128}};
  // IoU with the true box: 1, 7/9 (16 lower), 1/3 (32 to the right), 1/7 (48), 0.
  const std::vector<Detection> found = {At(0, 0, 1, 9), At(0, 2, 1, 8), At(4, 0, 1, 7),
                                        At(6, 0, 1, 6), At(20, 20, 1, 5)};
  const MiningScene scenes[] = {{"a", found, truth}};
  MiningCounts counts;
  EXPECT_EQ(Places(SelectHardNegatives(scenes, 0.3, 100, {}, counts)),
            (std::vector<std::tuple<int, double, int, int>>{{0, 1.0, 48, 0}, {0, 1.0, 160, 160}}));
  EXPECT_EQ(counts.candidates, 2);
  // The bound is exclusive: an overlap of exactly 1/3 is not below 1/3.
  EXPECT_EQ(SelectHardNegatives(scenes, 1.0 / 3, 100, {}, counts).size(), 2u);
  EXPECT_EQ(SelectHardNegatives(scenes, 0.34, 100, {}, counts).size(), 3u);
  // Without true boxes every detection is false.
  const MiningScene empty[] = {{"a", found, {}}};
  EXPECT_EQ(SelectHardNegatives(empty, 0.3, 100, {}, counts).size(), 5u);
}

TEST(SelectHardNegatives, TakesAWindowOnce) {
  const std::vector<Detection> first = {At(1, 2, 0.8, 5), At(3, 4, 1.25, 4)};
  const std::vector<Detection> second = {At(1, 2, 0.8, 5), At(1, 2, 1.25, 3), At(9, 9, 0.8, 1)};
  // Scenes 0 and 2 are one file given twice; scene 1 another file.
  const MiningScene scenes[] = {{"a", first, {}}, {"b", first, {}}, {"a", second, {}}};
  MiningCounts counts;
  const std::vector<MinedWindow> taken = SelectHardNegatives(scenes, 0.3, 100, {}, counts);
  EXPECT_EQ(Places(taken), (std::vector<std::tuple<int, double, int, int>>{{0, 0.8, 8, 16},
                                                                           {0, 1.25, 24, 32},
                                                                           {1, 0.8, 8, 16},
                                                                           {1, 1.25, 24, 32},
                                                                           {2, 1.25, 8, 16},
                                                                           {2, 0.8, 72, 72}}));
  EXPECT_EQ(counts.duplicates, 1);
  // Windows written by an earlier run are left out.
  const std::set<WindowKey> written = {{"a", 0.8, 72, 72}, {"b", 0.8, 8, 16}};
  EXPECT_EQ(SelectHardNegatives(scenes, 0.3, 100, written, counts).size(), 4u);
  EXPECT_EQ(counts.earlier, 2);
  EXPECT_EQ(counts.duplicates, 1);
}

TEST(SelectHardNegatives, TheCapKeepsTheHighestScoresInTheirOrder) {
  const std::vector<Detection> a = {At(0, 0, 1, 3), At(1, 0, 1, 9), At(2, 0, 1, 1)};
  const std::vector<Detection> b = {At(0, 0, 1, 9), At(1, 0, 1, 5), At(2, 0, 1, 3)};
  const MiningScene scenes[] = {{"a", a, {}}, {"b", b, {}}};
  MiningCounts counts;
  // 9, 9, 5 and, of the two 3s, the earlier one.
  EXPECT_EQ(Places(SelectHardNegatives(scenes, 0.3, 4, {}, counts)),
            (std::vector<std::tuple<int, double, int, int>>{
                {0, 1.0, 0, 0}, {0, 1.0, 8, 0}, {1, 1.0, 0, 0}, {1, 1.0, 8, 0}}));
  EXPECT_EQ(counts.candidates, 6);
  EXPECT_TRUE(SelectHardNegatives(scenes, 0.3, 0, {}, counts).empty());
}

TEST(MinedRecord, ReadsBackWhatWasAdded) {
  TemporaryDirectory dir("mined_record");
  const std::filesystem::path path = MinedRecordPath(dir.path());
  std::set<WindowKey> keys;
  std::string text;
  ASSERT_TRUE(ReadMinedRecord(path, keys, text).ok());  // no record yet
  EXPECT_TRUE(keys.empty());
  const std::set<WindowKey> added = {{"/s/scene,1.pgm", 0.1 + 0.2, 8, 16},
                                     {"/s/b.pgm", 1.25, 0, 0}};
  for (const WindowKey& key : added) AddMinedRecordLine(key, "f_0000001.dat", text);
  std::filesystem::create_directories(path.parent_path());
  WriteFile(path, text);
  ASSERT_TRUE(ReadMinedRecord(path, keys, text).ok());
  EXPECT_EQ(keys, added);

  for (const std::string bad :
       {"scale,x,y,file,scene\n1,2,3\n", "scale,x,y\n", "scale,x,y,file,scene\nx,2,3,f,s\n",
        "scale,x,y,file,scene\n1,2,3,f,s"}) {
    WriteFile(path, bad);
    const Status status = ReadMinedRecord(path, keys, text);
    EXPECT_FALSE(status.ok()) << bad;
    EXPECT_NE(status.message().find(path.string() + " line "), std::string::npos);
  }
}

}  // namespace

}  // namespace trainer
