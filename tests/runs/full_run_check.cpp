// The product build, end to end on the set at its sample root (generated there
// when it is the default root): every byte of its first rounds against the
// literal reference on the same data, and the console and file formats of all
// rounds.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "reference/literal_trainer.h"
#include "reference/packed_features.h"
#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

constexpr int kPositives = POSITIVE_COUNT;
constexpr int kNegatives = NEGATIVE_COUNT;
constexpr int kRounds = ROUND_COUNT;
// The literal reference reads the files and computes every feature once; each
// round after that costs a pass over the kept bins and images, seconds.
constexpr int kCheckedRounds = std::min(10, kRounds);

// The number of CR LF lines of text, or -1 if one of them does not match.
int MatchingLines(const std::string& text, const std::regex& line) {
  int count = 0;
  for (std::size_t start = 0; start < text.size(); ++count) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos || !std::regex_match(text.substr(start, end - start), line)) {
      return -1;
    }
    start = end + 2;
  }
  return count;
}

TEST(ProductBuild, FullRunMatchesTheLiteralReferenceAndKeepsItsFormats) {
  const std::string root = SAMPLE_ROOT;
  char last[32];
  std::snprintf(last, sizeof last, "f_%07d.dat", kNegatives - 1);
  if (!fs::exists(root + "BoostingData/negDat_64x128/" + last)) {
    if (!GENERATED_ROOT) GTEST_SKIP() << "no sample set at the configured sample root " << root;
    const std::string command = "'" MAKE_SAMPLES "' '" + root + "' --positives " +
                                std::to_string(kPositives) + " --negatives " +
                                std::to_string(kNegatives) + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  const fs::path work = fs::path(E2E_DIR) / "full_run";
  fs::remove_all(work);
  fs::create_directories(work / "OUTPUT");
  fs::create_directories(work / ".OUTPUT/LUT");
  const std::string command =
      "cd '" + work.string() + "' && '" PRODUCT_TRAINER "' < /dev/null > stdout";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  ASSERT_EQ(WEXITSTATUS(raw), 0);
  const std::string console = ReadFile(work / "stdout");

  PackedLiteralFeatures features(root, kPositives, kNegatives);
  const LiteralRun reference = RunLiteralRounds(features, kPositives, kNegatives, kCheckedRounds);
  ASSERT_EQ(console.substr(0, reference.console.size()), reference.console);
  for (const auto& [path, content] : reference.files) {
    const std::string produced = ReadFile(work / path);
    EXPECT_EQ(produced.substr(0, content.size()), content) << path;
  }

  // After the extraction, every line of the console is part of a round's report.
  const std::string rounds = console.substr(console.find("Round : 1\r\n"));
  EXPECT_EQ(MatchingLines(rounds, std::regex("Round : [0-9]+|Ture positive : pr[01]\\.[0-9]{6}|"
                                             "False positive fpr[01]\\.[0-9]{6}")),
            3 * kRounds);
  EXPECT_NE(rounds.find("Round : " + std::to_string(kRounds) + "\r\nTure"), std::string::npos);
  EXPECT_EQ(MatchingLines(ReadFile(work / "OUTPUT/boost.dat"), std::regex(" {0,3}[0-9]{1,6}")),
            kRounds);
  EXPECT_EQ(
      MatchingLines(ReadFile(work / "OUTPUT/EvaluatedValue.dat"), std::regex("[01]\\.[0-9]{6}")),
      kRounds);
  const std::regex lutLine("([0-9]|1[0-5]) [01]\\.[0-9]{6} [01]\\.[0-9]{6}");
  int luts = 0;
  for (const auto& entry : fs::directory_iterator(work / ".OUTPUT/LUT")) {
    EXPECT_EQ(MatchingLines(ReadFile(entry.path()), lutLine), 16) << entry.path();
    ++luts;
  }
  EXPECT_EQ(luts, kRounds);
}

}  // namespace

}  // namespace trainer
