// The driver built for sizes and a round count of its own, through the same
// add_trainer as the product, end to end against the literal reference of the
// same sizes; runtime_trainer given those sizes at run time against those
// builds, the run stopped by its observer and the run on samples held in
// memory; and the packed literal reference that checks the
// full-size build against the one that holds every feature in memory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "driver/runtime_run.h"
#include "reference/feature_reference.h"
#include "reference/literal_trainer.h"
#include "reference/packed_features.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = OTHER_POSITIVES;
constexpr int kNegatives = OTHER_NEGATIVES;
constexpr int kRounds = OTHER_ROUNDS;
const fs::path kDir = OTHER_SIZES_DIR;

class OtherSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The trainer's sample root is kDir/set/, generated here with a seed of its own.
    if (!fs::exists(kDir / "set" / "BoostingData")) {
      const std::string command = std::string("'") + MAKE_SAMPLES + "' '" +
                                  (kDir / "set").string() + "' --positives " +
                                  std::to_string(kPositives) + " --negatives " +
                                  std::to_string(kNegatives) + " --seed 11 > /dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0);
    }
    reference_ = new LiteralRun(
        RunLiteralTraining((kDir / "set").string() + "/", kPositives, kNegatives, kRounds));
  }
  static void TearDownTestSuite() { delete reference_; }

  static LiteralRun* reference_;
};

LiteralRun* OtherSizes::reference_ = nullptr;

TEST_F(OtherSizes, TrainerMatchesTheLiteralReferenceOfItsSizes) {
  const fs::path work = kDir / "work";
  fs::remove_all(work);
  fs::create_directories(work / "OUTPUT");
  fs::create_directories(work / ".OUTPUT" / "LUT");
  const std::string command =
      "cd '" + work.string() + "' && '" OTHER_TRAINER "' < /dev/null > ../stdout";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(ReadFile(kDir / "stdout"), reference_->console);
  EXPECT_EQ(FilesUnder(work), reference_->files);
  EXPECT_EQ(reference_->files.size(), static_cast<std::size_t>(kRounds + 2));
}

// Runs command in a fresh working directory kDir/name (holding OUTPUT and
// .OUTPUT/LUT when `prepared`, missing otherwise); returns its exit status.
int RunIn(const std::string& name, bool prepared, const std::string& command) {
  const fs::path work = kDir / name;
  fs::remove_all(work);
  if (prepared) {
    fs::create_directories(work / "OUTPUT");
    fs::create_directories(work / ".OUTPUT" / "LUT");
  }
  const std::string line = "cd '" + kDir.string() + "' && " + command + " < /dev/null > '" +
                           (kDir / (name + ".stdout")).string() + "'";
  const int raw = std::system(line.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The sizes given at run time, or taken from the files present, give the files
// of the trainer built with them, whatever the thread count.
TEST_F(OtherSizes, RuntimeTrainerWritesTheFilesOfTheTrainerBuiltWithItsSizes) {
  const struct {
    const char* name;
    const char* trainer;
    std::string options;
  } cases[] = {
      {"all_files", OTHER_TRAINER, "--rounds " + std::to_string(kRounds) + " --threads 2"},
      {"subset", SUBSET_TRAINER,
       "--positives " + std::to_string(SUBSET_POSITIVES) + " --negatives " +
           std::to_string(SUBSET_NEGATIVES) + " --rounds " + std::to_string(SUBSET_ROUNDS) +
           " --threads 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string built = std::string("built_") + c.name;
    const std::string runtime = std::string("runtime_") + c.name;
    ASSERT_EQ(RunIn(built, true, "cd '" + built + "' && '" + c.trainer + "'"), 0);
    ASSERT_EQ(RunIn(runtime, false,
                    "'" RUNTIME_TRAINER "' --samples set --work '" + runtime + "' " + c.options),
              0);
    const auto expected = FilesUnder(kDir / built);
    EXPECT_EQ(FilesUnder(kDir / runtime), expected);
    EXPECT_FALSE(expected.empty());
  }
  EXPECT_EQ(FilesUnder(kDir / "runtime_all_files"), reference_->files);
}

// Stops the run after `rounds` rounds.
class StopAfter : public RunObserver {
 public:
  explicit StopAfter(int rounds) : rounds_(rounds) {}
  bool RoundDone(int round, double, double) override { return round + 1 < rounds_; }

 private:
  int rounds_;
};

// The first `count` lines (CR LF) of text.
std::string FirstLines(const std::string& text, int count) {
  std::size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

TEST_F(OtherSizes, RunStoppedByItsObserverHoldsExactlyTheRoundsDone) {
  constexpr int kDone = 3;
  const fs::path work = kDir / "stopped";
  fs::remove_all(work);
  StopAfter observer(kDone);
  const Status run = RunTraining(
      {.sampleRoot = kDir / "set", .workDir = work, .rounds = kRounds, .threads = 2}, observer);
  ASSERT_TRUE(run.ok()) << run.message();
  std::map<std::string, std::string> expected;
  for (const auto& [name, content] : reference_->files) {
    if (name.starts_with("OUTPUT/")) {
      expected[name] = FirstLines(content, kDone);
    } else if (name < ".OUTPUT/LUT/f_000000" + std::to_string(kDone)) {
      expected[name] = content;
    }
  }
  EXPECT_EQ(expected.size(), static_cast<std::size_t>(kDone + 2));
  EXPECT_EQ(FilesUnder(work), expected);
}

// The set's images held in memory, each sample setting every pixel.
class ImageSamples : public SampleSource {
 public:
  explicit ImageSamples(std::vector<LabelImage> images) : images_(std::move(images)) {}
  Status Read(int sample, SampleReader&, SampleUpdate& update) const override {
    update.Clear();
    for (int i = 0; i < kPixelCount; ++i) update.Set(i, images_[sample][i]);
    return {};
  }

 private:
  std::vector<LabelImage> images_;
};

TEST_F(OtherSizes, RunOnSamplesInMemoryWritesTheFilesOfTheRunOnTheirFiles) {
  const std::string root = (kDir / "set").string() + "/";
  std::vector<LabelImage> images(kPositives + kNegatives);
  LabelImage image{};
  for (int i = 0; i < kPositives + kNegatives; ++i) {
    ReadLiteralSample(root, i, kPositives, image);
    images[i] = image;
  }
  const ImageSamples samples(std::move(images));
  const fs::path work = kDir / "in_memory";
  fs::remove_all(work);
  RunObserver observer;
  const Status run = RunTraining({.sampleRoot = kDir / "absent",
                                  .workDir = work,
                                  .positives = kPositives,
                                  .negatives = kNegatives,
                                  .rounds = kRounds,
                                  .threads = 3,
                                  .samples = &samples},
                                 observer);
  ASSERT_TRUE(run.ok()) << run.message();
  EXPECT_EQ(FilesUnder(work), reference_->files);
}

TEST_F(OtherSizes, PackedReferenceMatchesTheReferenceInMemory) {
  PackedLiteralFeatures features((kDir / "set").string() + "/", kPositives, kNegatives);
  const LiteralRun packed = RunLiteralRounds(features, kPositives, kNegatives, kRounds);
  EXPECT_EQ(packed.console, reference_->console);
  EXPECT_EQ(packed.files, reference_->files);
}

// Last bits, which the six-decimal files above cannot show: random weights, so
// that the order of every sum counts, over a set of more than one batch.
TEST_F(OtherSizes, PackedFeaturesAreBitForBitTheRowsInMemory) {
  const std::string root = (kDir / "set").string() + "/";
  FeatureRows rows(kPositives + kNegatives);
  LabelImage image{};
  for (int i = 0; i < kPositives + kNegatives; ++i) {
    ReadLiteralSample(root, i, kPositives, image);
    rows[i].resize(kFeatureCount);
    LiteralPairFeatures(LiteralBlockHistograms(image), rows[i]);
  }
  PackedLiteralFeatures packed(root, kPositives, kNegatives);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> weight(1e-6, 1.0);
  for (int trial = 0; trial < 2; ++trial) {
    std::vector<double> weights(rows.size());
    for (double& w : weights) w = weight(random);
    const LiteralSelection expected = LiteralSelect(rows, weights, kPositives);
    const LiteralSelection selection = packed.Select(weights);
    EXPECT_EQ(selection.choice.feature, expected.choice.feature);
    EXPECT_EQ(selection.choice.criterion, expected.choice.criterion);
    EXPECT_EQ(selection.overlap, expected.overlap);
    for (int b = 0; b < kFeatureBins; ++b) {
      EXPECT_EQ(selection.histogram.bins[b].pos, expected.histogram.bins[b].pos) << b;
      EXPECT_EQ(selection.histogram.bins[b].neg, expected.histogram.bins[b].neg) << b;
    }
  }
  for (const int f : {0, 1, kBlockCount - 2, kBlockCount - 1, 60000, kFeatureCount - 1}) {
    const std::vector<double> column = packed.Column(f);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(column[i], rows[i][f]) << f << " " << i;
  }
}

}  // namespace

}  // namespace trainer
