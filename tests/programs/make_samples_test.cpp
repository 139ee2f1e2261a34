// The sample-set generator, run as the program it is: the files it writes, their
// format, and that they depend on the arguments alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "reference/test_files.h"
#include "samples/sample_reader.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = 3;
constexpr int kNegatives = 4;

// The generator of this build, wherever the build puts it.
fs::path MakeSamples() {
  return MAKE_SAMPLES;
}

class MakeSamplesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(MakeSamples())) << "build the make_samples target first";
  }

  // Exit status of one run writing under dir_/name.
  int Run(const std::string& name, const std::string& arguments, int threads = 2) {
    const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) + " '" +
                                MakeSamples().string() + "' '" + (dir_ / name).string() + "' " +
                                arguments + " > /dev/null 2> '" + (dir_ / "stderr").string() + "'";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string Stderr() const { return ReadFile(dir_ / "stderr"); }

  std::string SmallSet(int seed) const {
    return "--positives " + std::to_string(kPositives) + " --negatives " +
           std::to_string(kNegatives) + " --seed " + std::to_string(seed);
  }

  const TemporaryDirectory temp_{"make_samples"};
  const fs::path dir_ = temp_.path();
};

TEST_F(MakeSamplesRun, WritesEveryPixelOfEveryFileRowByRow) {
  ASSERT_EQ(Run("set", SmallSet(7)), 0) << Stderr();
  std::vector<std::string> expected;
  for (const auto& [directory, count] :
       {std::pair{"negDat_64x128", kNegatives}, std::pair{"posDat_64x128", kPositives}}) {
    for (int n = 0; n < count; ++n) {
      char name[64];
      std::snprintf(name, sizeof name, "BoostingData/%s/f_%07d.dat", directory, n);
      expected.push_back(name);
    }
  }
  std::vector<std::string> names;
  for (const auto& [name, text] : FilesUnder(dir_ / "set")) names.push_back(name);
  EXPECT_EQ(names, expected);

  SampleReader reader;
  SampleUpdate update;
  for (int i = 0; i < kPositives + kNegatives; ++i) {
    const std::string path = SamplePath((dir_ / "set").string() + "/", i, kPositives);
    ASSERT_TRUE(reader.Read(path, update).ok()) << path;
    LabelImage image;
    image.fill(-1);
    update.ApplyTo(image);
    for (int label : image) ASSERT_TRUE(label >= 0 && label <= 255) << path;

    // "x y label\n", x fastest.
    std::istringstream lines(ReadFile(path));
    std::string line;
    for (int pixel = 0; pixel < kPixelCount; ++pixel) {
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(line, std::to_string(pixel % 64) + " " + std::to_string(pixel / 64) + " " +
                          std::to_string(image[pixel]));
    }
    EXPECT_FALSE(std::getline(lines, line));
  }
}

TEST_F(MakeSamplesRun, BytesDependOnTheSeedAloneNotOnThreads) {
  ASSERT_EQ(Run("one", SmallSet(7), 1), 0) << Stderr();
  ASSERT_EQ(Run("four", SmallSet(7), 4), 0) << Stderr();
  ASSERT_EQ(Run("other", SmallSet(8), 4), 0) << Stderr();
  const auto one = FilesUnder(dir_ / "one");
  const auto other = FilesUnder(dir_ / "other");
  EXPECT_EQ(FilesUnder(dir_ / "four"), one);
  ASSERT_EQ(other.size(), one.size());
  for (const auto& [name, text] : one) EXPECT_NE(other.at(name), text) << name;
}

TEST_F(MakeSamplesRun, FailsClearlyWhenTheRootCannotBeCreated) {
  std::ofstream(dir_ / "plain") << "a file, not a directory";
  EXPECT_EQ(Run("plain/set", SmallSet(1)), 1);
  EXPECT_NE(Stderr().find("make_samples: cannot create"), std::string::npos) << Stderr();
}

TEST_F(MakeSamplesRun, RejectsBadArguments) {
  for (const char* arguments :
       {"--positives", "--positives -1", "--negatives 12x", "--seed", "--colour blue",
        "--positives 10000000", "--scenes -1", "--scenes 1 --scene-width 10",
        "--scenes 1 --person-sizes 0", "--scenes 1 --person-sizes 1,x"}) {
    EXPECT_EQ(Run("set", arguments), 2) << arguments;
    EXPECT_NE(Stderr().find("(see make_samples --help)"), std::string::npos) << arguments;
  }
  EXPECT_FALSE(fs::exists(dir_ / "set"));
}

TEST_F(MakeSamplesRun, ScenesComeWithTheirTrueBoxes) {
  ASSERT_EQ(Run("scenes", "--scenes 2 --scene-width 320 --scene-height 256 --people 2 --seed 5"), 0)
      << Stderr();
  const auto files = FilesUnder(dir_ / "scenes");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"scene_0000.pgm", "scene_0001.pgm", "truth.csv"}));
  const std::string header = "P5\n320 256\n255\n";
  for (const char* scene : {"scene_0000.pgm", "scene_0001.pgm"}) {
    EXPECT_EQ(files.at(scene).size(), header.size() + 320 * 256) << scene;
    EXPECT_EQ(files.at(scene).compare(0, header.size(), header), 0) << scene;
  }
  std::istringstream truth(files.at("truth.csv"));
  std::string line;
  ASSERT_TRUE(std::getline(truth, line));
  EXPECT_EQ(line, "scene,x,y,width,height");
  int boxes = 0;
  while (std::getline(truth, line)) {
    EXPECT_EQ(line.rfind("scene_000", 0), 0u) << line;
    ++boxes;
  }
  EXPECT_GT(boxes, 0);
  EXPECT_LE(boxes, 4);
}

}  // namespace

}  // namespace trainer
