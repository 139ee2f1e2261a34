// The rejection trace end to end: calibrate_rejection on generated positives,
// detect --reject with it against detect without, and the refusals of both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>

#include "detect_fixtures.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

class RejectionPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("rejection_program_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::mt19937_64 random(31);
    WriteModelFiles(dir_ / "work", RandomStoredModel(random, 60));
    const GrayImage scene = RectangleScene(random, 190, 230, 40, 70, 1);
    WriteFile(dir_ / "scene.pgm",
              "P5\n190 230\n255\n" + std::string(scene.pixels.begin(), scene.pixels.end()));
    ASSERT_EQ(Run(std::string(MAKE_SAMPLES) + " " + (dir_ / "cal").string() +
                  " --positives 40 --negatives 0 --seed 3")
                  .status,
              0);
  }
  void TearDown() override { fs::remove_all(dir_); }
  CommandOutcome Run(const std::string& command) const {
    return RunCapturing(command, dir_ / "run.log");
  }
  std::string Calibrate(const std::string& arguments) const {
    return std::string(CALIBRATE_REJECTION) + " --model " + (dir_ / "work").string() +
           " --threads 2 " + arguments;
  }
  std::string Detect(const std::string& arguments) const {
    return std::string(DETECT) + " --model " + (dir_ / "work").string() + " --threads 3 " +
           (dir_ / "scene.pgm").string() + " " + arguments;
  }
  fs::path dir_;
};

// Survivors keep the exact run's score text (17 digits: the same bits), the
// rejected are never detections, and the model's files are left as they were.
TEST_F(RejectionPrograms, SurvivorsKeepTheirExactScoresAndTheRejectedAreNotDetections) {
  const std::string boost = ReadFile(dir_ / "work/OUTPUT/boost.dat");
  const std::string table = ReadFile(dir_ / "work/.OUTPUT/LUT/f_0000000.dat");
  const CommandOutcome calibrated =
      Run(Calibrate("--set " + (dir_ / "cal").string() + " --threshold -1000 --keep 0.5"));
  ASSERT_EQ(calibrated.status, 0) << calibrated.output;
  const std::string trace = ReadFile(dir_ / "work/rejection_trace.txt");
  EXPECT_TRUE(trace.starts_with("rejection_trace 1\nmodel " + (dir_ / "work").string() +
                                "\ncalibration_set " + (dir_ / "cal").string() +
                                "/BoostingData/posDat_64x128\ntraining_positives no\n"
                                "positives 40\nreaching 40\nkept 20\nthreshold -1000\n"
                                "keep_fraction 0.5\nmargin 0\nrounds 60\n1 "))
      << trace;
  EXPECT_EQ(ReadFile(dir_ / "work/OUTPUT/boost.dat"), boost);
  EXPECT_EQ(ReadFile(dir_ / "work/.OUTPUT/LUT/f_0000000.dat"), table);

  const std::string exactMap = (dir_ / "exact.csv").string();
  const std::string rejectMap = (dir_ / "reject.csv").string();
  ASSERT_EQ(Run(Detect("--threshold -1000 --score-map " + exactMap)).status, 0);
  const CommandOutcome rejecting =
      Run(Detect("--threshold -1000 --reject " + (dir_ / "work/rejection_trace.txt").string() +
                 " --score-map " + rejectMap + " --detections " + (dir_ / "det.csv").string()));
  ASSERT_EQ(rejecting.status, 0) << rejecting.output;
  const std::vector<std::string> exact = Lines(ReadFile(exactMap));
  const std::vector<std::string> reject = Lines(ReadFile(rejectMap));
  ASSERT_EQ(exact.size(), reject.size());
  EXPECT_EQ(reject[0], "scene,scale,x,y,score,rejected_at");
  int survivors = 0;
  for (std::size_t i = 1; i < exact.size(); ++i) {
    const std::size_t comma = reject[i].rfind(',');
    const int round = std::stoi(reject[i].substr(comma + 1));
    ASSERT_TRUE(round >= 0 && round <= 60) << reject[i];
    if (round == 0) {
      EXPECT_EQ(reject[i].substr(0, comma), exact[i]);
      ++survivors;
    }
  }
  EXPECT_GT(survivors, 0);
  EXPECT_LT(survivors, static_cast<int>(exact.size()) - 1);
  // At threshold -1000 every window the trace lets through is a detection
  // before suppression; after it, at most that many.
  const std::vector<std::string> detections = Lines(ReadFile(dir_ / "det.csv"));
  EXPECT_GE(detections.size(), 2u);
  EXPECT_LE(static_cast<int>(detections.size()) - 1, survivors);
}

TEST_F(RejectionPrograms, RefuseWhatTheyCannotUse) {
  ASSERT_EQ(Run(Calibrate("--set " + (dir_ / "cal").string() + " --threshold -1000 --output " +
                          (dir_ / "t.txt").string()))
                .status,
            0);
  WriteFile(dir_ / "bad.txt", "rejection_trace 1\nmodel x\n");
  struct Case {
    std::string command;
    int status;
    std::string message;
  };
  const std::string set = " --set " + (dir_ / "cal").string();
  const std::string map = " --score-map " + (dir_ / "map.csv").string();
  const Case cases[] = {
      {Calibrate(""), 2, "no calibration set; give --set or --positives"},
      {Calibrate(set + " --keep 0"), 2,
       "option --keep needs a fraction above 0 and at most 1, not '0'"},
      {Calibrate(set + " --keep 1.5"), 2, "not '1.5'"},
      {Calibrate(set + " --training-positives"), 2,
       "--training-positives takes no --set or --positives"},
      {Calibrate("--positives " + (dir_ / "none").string()), 2, "none"},
      {Calibrate(set + " --threshold 1e9 --output " + (dir_ / "u.txt").string()), 1,
       "posDat_64x128: no calibration positive reaches the threshold 1000000000 (of 40 scored)"},
      {Detect("--rounds 59 --reject " + (dir_ / "t.txt").string() + map), 1,
       "t.txt: the trace has 60 rounds, the model 59"},
      {Detect("--reject " + (dir_ / "bad.txt").string() + map), 1,
       "bad.txt: line 3: ends before 'calibration_set'"},
      {Detect("--reject " + (dir_ / "missing.txt").string() + map), 1, "missing.txt"},
  };
  for (const Case& c : cases) {
    const CommandOutcome run = Run(c.command);
    EXPECT_EQ(run.status, c.status) << c.command << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.command << "\n" << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "map.csv")) << c.command;
  }
  EXPECT_FALSE(fs::exists(dir_ / "u.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "work/rejection_trace.txt"));
}

// With as many scenes as threads each thread reads and scores whole scenes: the
// files, the pictures, the console and the order of the unusable scenes'
// messages are those of one thread, and of every scene's windows shared among
// the threads; and so for the exact scorer.
TEST_F(RejectionPrograms, ScenesSharedAmongThreadsGiveWhatOneThreadGives) {
  ASSERT_EQ(
      Run(Calibrate("--set " + (dir_ / "cal").string() + " --threshold -1000 --keep 0.5")).status,
      0);
  std::mt19937_64 random(32);
  std::string scenes;
  for (int i = 0; i < 5; ++i) {
    const fs::path path = dir_ / ("s" + std::to_string(i) + ".pgm");
    const GrayImage scene = RectangleScene(random, 150 + 10 * i, 200, 30, 60, 1);
    WriteFile(path, "P5\n" + std::to_string(scene.width) + " 200\n255\n" +
                        std::string(scene.pixels.begin(), scene.pixels.end()));
    scenes += " " + path.string();
    if (i == 2) scenes += " " + (dir_ / "missing.pgm").string();
  }
  std::string reject = " --reject " + (dir_ / "work/rejection_trace.txt").string();
  const auto detect = [&](int threads) {
    const std::string name = std::to_string(threads);
    const CommandOutcome run =
        Run(std::string(DETECT) + " --model " + (dir_ / "work").string() + " --threads " + name +
            " --threshold -20 --scales 1,0.9" + reject + " --score-map " +
            (dir_ / "map.csv").string() + " --detections " + (dir_ / "det.csv").string() +
            " --picture-dir " + (dir_ / ("pictures" + name)).string() + scenes);
    std::string pictures;
    for (int i = 0; i < 5; ++i) {
      pictures += ReadFile(dir_ / ("pictures" + name) / ("s" + std::to_string(i) + ".png"));
    }
    return std::to_string(run.status) + "\n" +
           std::regex_replace(run.output, std::regex("pictures" + name), "pictures") +
           ReadFile(dir_ / "map.csv") + ReadFile(dir_ / "det.csv") + pictures;
  };
  const std::string alone = detect(1);
  EXPECT_NE(alone.find("missing.pgm"), std::string::npos) << alone;
  EXPECT_TRUE(alone.starts_with("1\n")) << alone;
  EXPECT_EQ(detect(2), alone);  // whole scenes to each thread
  EXPECT_EQ(detect(9), alone);  // every scene's windows shared
  // So with the exact scorer, whose small scenes go whole to a thread each.
  reject.clear();
  const std::string exact = detect(1);
  EXPECT_NE(exact, alone);
  EXPECT_EQ(detect(2), exact);
  EXPECT_EQ(detect(9), exact);
}

}  // namespace

}  // namespace trainer
