// The programs that make training sets from annotated scenes, run as a user
// runs them: cut_samples' windows against the cut they promise, numbered after
// the files there; mine_negatives' windows against the detector's resampled
// scene, written once however often found and capped; and both programs'
// refusals, which leave the set as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "detect/mined_record.h"
#include "detect/resample.h"
#include "detect_fixtures.h"
#include "reference/test_files.h"
#include "samples/sample_layout.h"
#include "samples/scene_windows.h"
#include "samples/window_grid.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

class CutAndMine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("cut_mine_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937_64 random(31);
    scene_ = RectangleScene(random, 300, 260, 30, 60, 2);
    WritePgm(dir_ / "a.pgm", scene_);
    WriteFile(dir_ / "truth.csv",
              "scene,x,y,width,height\na.pgm,10,20,64,128\na.pgm,270,100,30,100\n"
              "a.pgm,100.5,30,90,120\n");
    std::mt19937_64 models(32);
    WriteModelFiles(dir_ / "work", RandomStoredModel(models, 40));
  }
  void TearDown() override { fs::remove_all(dir_); }

  CommandOutcome Run(const std::string& program, const std::string& arguments) const {
    return RunCapturing(program + " " + (dir_ / "root").string() + " " + arguments,
                        dir_ / "run.log");
  }
  CommandOutcome Cut(const std::string& arguments) const {
    return Run(CUT_SAMPLES, "--truth " + (dir_ / "truth.csv").string() + " " + arguments);
  }
  CommandOutcome Mine(const std::string& arguments) const {
    return Run(MINE_NEGATIVES, "--model " + (dir_ / "work").string() + " --threads 2 " + arguments);
  }
  fs::path Class(bool positive) const { return ClassDirectory(dir_ / "root", positive); }
  std::string Scene() const { return (dir_ / "a.pgm").string(); }

  fs::path dir_;
  GrayImage scene_;
};

TEST_F(CutAndMine, CutsEveryTrueBoxAfterTheFilesThere) {
  fs::create_directories(Class(true));
  for (int i = 0; i < 2; ++i) WriteFile(NumberedSamplePath(Class(true), i), "old");
  const CommandOutcome run = Cut("--mirror --negatives 7 --seed 4 " + Scene());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("wrote 6 positive sample files f_0000002.dat ... f_0000007.dat"),
            std::string::npos)
      << run.output;
  // The box at x 270 grown to 50 x 100 reaches past the right edge at 300.
  EXPECT_NE(run.output.find("1 reach past a scene's edge"), std::string::npos) << run.output;
  const Box boxes[] = {{10, 20, 64, 128}, {270, 100, 30, 100}, {100.5, 30, 90, 120}};
  int number = 2;
  for (const Box& box : boxes) {
    for (const bool mirrored : {false, true}) {
      EXPECT_EQ(ReadFile(NumberedSamplePath(Class(true), number++)),
                SampleText(CutWindow(scene_, WindowShapedBox(box), mirrored), {}))
          << "file " << number - 1;
    }
  }
  EXPECT_FALSE(fs::exists(NumberedSamplePath(Class(true), number)));
  EXPECT_TRUE(fs::exists(NumberedSamplePath(Class(false), 6)));
  EXPECT_FALSE(fs::exists(NumberedSamplePath(Class(false), 7)));
  // The same seed draws the same negatives.
  const std::string first = ReadFile(NumberedSamplePath(Class(false), 3));
  ASSERT_EQ(Cut("--negatives 7 --seed 4 " + Scene()).status, 0);
  EXPECT_EQ(ReadFile(NumberedSamplePath(Class(false), 10)), first);
  // Near ones come after the same random ones, two for each of the three boxes.
  const CommandOutcome near = Cut("--negatives 7 --near-negatives 2 --seed 4 " + Scene());
  ASSERT_EQ(near.status, 0) << near.output;
  EXPECT_NE(near.output.find("wrote 13 negative sample files f_0000014.dat ... f_0000026.dat"),
            std::string::npos)
      << near.output;
  EXPECT_NE(near.output.find("6 of them near the true boxes"), std::string::npos) << near.output;
  EXPECT_EQ(ReadFile(NumberedSamplePath(Class(false), 17)), first);
  EXPECT_FALSE(fs::exists(NumberedSamplePath(Class(false), 27)));
}

TEST_F(CutAndMine, RefusalsNameTheReasonAndWriteNothing) {
  WriteFile(dir_ / "outside.csv", "scene,x,y,width,height\na.pgm,300,20,64,128\n");
  WriteFile(dir_ / "elsewhere.csv", "scene,x,y,width,height\nb.pgm,0,0,64,128\n");
  fs::create_directories(Class(false));
  WriteFile(NumberedSamplePath(Class(false), 0), "old");
  WriteFile(NumberedSamplePath(Class(false), 2), "old");
  struct Case {
    std::string program;
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string scene = Scene();
  const std::string truth = " --truth " + (dir_ / "truth.csv").string() + " ";
  const Case cases[] = {
      {CUT_SAMPLES, "--truth " + (dir_ / "outside.csv").string() + " " + scene, 1,
       "outside.csv: the box a.pgm,300,20,64,128 lies outside " + scene + " (300 x 260 pixels)"},
      {CUT_SAMPLES, "--truth " + (dir_ / "elsewhere.csv").string() + " " + scene, 1,
       "elsewhere.csv line 2: the box b.pgm,0,0,64,128 is in none of the scenes given"},
      {CUT_SAMPLES, truth + "--negatives 1 " + scene, 1,
       "negDat_64x128: the numbering has a gap: f_0000001.dat is missing but f_0000002.dat is "
       "there"},
      {CUT_SAMPLES, truth + "--max-iou 0 " + scene, 2, "option --max-iou needs a number above 0"},
      {CUT_SAMPLES, truth + "--negative-sizes 2,1 " + scene, 2, "MIN is above MAX"},
      {MINE_NEGATIVES, truth + scene, 1, "negDat_64x128: the numbering has a gap"},
      {MINE_NEGATIVES, "--truth " + (dir_ / "elsewhere.csv").string() + " " + scene, 1,
       scene + ": " + (dir_ / "elsewhere.csv").string() + " has no true box for this scene"},
      {MINE_NEGATIVES, scene, 2, "give --truth CSV, or --no-people"},
  };
  const std::map<std::string, std::string> before = FilesUnder(dir_ / "root");
  for (const Case& c : cases) {
    const CommandOutcome run =
        c.program == CUT_SAMPLES ? Run(CUT_SAMPLES, c.arguments) : Mine(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    EXPECT_EQ(FilesUnder(dir_ / "root"), before) << c.arguments;
  }
}

// Every window of the scene is a detection (no threshold, no suppression): the
// cap keeps the highest, each file is the detector's window, and a window is
// written once however often its scene is given or mined.
TEST_F(CutAndMine, MinesTheDetectorsWindowsOnceAndCapped) {
  const std::string everything = "--threshold -1e300 --nms 1 --scales 1,0.8 --no-people ";
  const CommandOutcome run = Mine(everything + "--max-count 30 " + Scene() + " " + Scene());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("wrote 30 sample files f_0000000.dat ... f_0000029.dat"),
            std::string::npos)
      << run.output;
  const fs::path record = MinedRecordPath(dir_ / "root");
  std::set<WindowKey> keys;
  std::string text;
  ASSERT_TRUE(ReadMinedRecord(record, keys, text).ok());
  EXPECT_EQ(keys.size(), 30u);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  int checked = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string scale, x, y, file;
    std::getline(fields, scale, ',');
    std::getline(fields, x, ',');
    std::getline(fields, y, ',');
    std::getline(fields, file, ',');
    const GrayImage resampled = ResampleNearest(scene_, std::stod(scale));
    EXPECT_EQ(ReadFile(Class(false) / file), SampleText(resampled, {std::stoi(x), std::stoi(y)}))
        << line;
    ++checked;
  }
  EXPECT_EQ(checked, 30);
  // A second run writes the next 30, none of them again.
  const CommandOutcome again = Mine(everything + "--max-count 30 " + Scene());
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("30 written by an earlier run left out"), std::string::npos)
      << again.output;
  ASSERT_TRUE(ReadMinedRecord(record, keys, text).ok());
  EXPECT_EQ(keys.size(), 60u);
  // By truth: nothing overlapping a true box by 0.3 or more is written.
  fs::remove_all(dir_ / "root");
  const CommandOutcome byTruth =
      Mine("--threshold -1e300 --nms 1 --truth " + (dir_ / "truth.csv").string() + " " + Scene());
  ASSERT_EQ(byTruth.status, 0) << byTruth.output;
  ASSERT_TRUE(ReadMinedRecord(record, keys, text).ok());
  ASSERT_FALSE(keys.empty());
  for (const WindowKey& key : keys) {
    const Box window{key.x / key.scale, key.y / key.scale, 64 / key.scale, 128 / key.scale};
    for (const Box& truth :
         {Box{10, 20, 64, 128}, Box{270, 100, 30, 100}, Box{100.5, 30, 90, 120}}) {
      EXPECT_LT(IntersectionOverUnion(window, truth), 0.3);
    }
  }
}

// Each thread takes whole scenes when there are at least as many scenes as
// threads; the windows written are those of the scenes shared among threads.
TEST_F(CutAndMine, ScenesTakenWholeByThreadsGiveTheSameWindows) {
  const std::string scenes = Scene() + " " + (dir_ / "b.pgm").string();
  std::mt19937_64 random(33);
  WritePgm(dir_ / "b.pgm", RectangleScene(random, 280, 240, 30, 60, 2));
  std::string written;
  for (const char* threads : {"1", "2", "3"}) {
    fs::remove_all(dir_ / "root");
    const CommandOutcome run =
        Run(MINE_NEGATIVES, "--model " + (dir_ / "work").string() + " --threads " + threads +
                                " --threshold -1 --nms 1 --scales 1,0.8 --no-people " + scenes);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string record = ReadFile(MinedRecordPath(dir_ / "root")) + run.output;
    if (written.empty()) written = record;
    EXPECT_EQ(record, written) << threads << " threads";
  }
}

}  // namespace

}  // namespace trainer
