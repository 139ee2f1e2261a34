// The console for a person: the trainer's texts in other bytes but the same
// characters, the progress line on a terminal replaced in place while every
// round's line stays, and CP932 for any path.
#include "driver/progress_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "driver/console_encoding.h"
#include "driver/console_texts.h"
#include "driver/progress_texts.h"
#include "reference/test_files.h"

namespace trainer {

namespace {

constexpr std::string_view kErase = "\r\x1b[K";

// The trainer's text without the line ends around it.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::string(text);
}

TEST(ProgressConsole, SharedTextsAreTheTrainersCharacters) {
  ASSERT_TRUE(Cp932Available().ok());
  EXPECT_EQ(ToCp932(kPreparing), Trimmed(kPreparingMemory));
  EXPECT_EQ(ToCp932(kPrepared), Trimmed(kMemoryReady));
  EXPECT_EQ(ToCp932(kExtracting), Trimmed(kExtractingFeatures));
  EXPECT_EQ(ToCp932(kExtracted), Trimmed(kExtractionDone));
}

TEST(ProgressConsole, Cp932MarksWhatItCannotHold) {
  // An emoji CP932 lacks, a byte that is no UTF-8, a character it has.
  EXPECT_EQ(ToCp932("a\xf0\x9f\x98\x80"
                    "b\xff"
                    "c\xe6\xad\xa3"),
            "a?b?c\x90\xb3");
}

// What the console writes for a small run of 3 samples and 3 rounds.
std::string RunOn(bool interactive) {
  const TemporaryDirectory temp("progress_console_test");
  const std::string path = (temp.path() / "console").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ProgressConsole console({.fd = fd,
                           .interactive = interactive,
                           .cp932 = false,
                           .sampleRoot = "root/",
                           .workDir = "work",
                           .positivesGiven = false,
                           .negativesGiven = true,
                           .threads = 2});
  console.Starting({.positiveCount = 1, .negativeCount = 2, .rounds = 3});
  for (int i = 0; i < 3; ++i) console.PreparingSample(i, 3);
  console.StoreReady();
  for (int i = 0; i < 3; ++i) console.ExtractingSample(i, 3);
  console.ExtractionEnded(true);
  for (int r = 0; r < 3; ++r) EXPECT_TRUE(console.RoundDone(r, 1.0, 0.5 / (r + 1)));
  console.EndProgress();
  ::close(fd);
  return ReadFile(path);
}

std::string RoundLine(int round, double falsePositive) {
  char line[160];
  std::snprintf(line, sizeof line, kRoundDone, round, 3, 1.0, falsePositive);
  return line;
}

TEST(ProgressConsole, OnATerminalTheProgressLineIsReplacedAndEveryRoundStays) {
  const std::string out = RunOn(true);
  // The first progress line of each step shows at once, and the rounds' every time.
  EXPECT_NE(out.find(std::string(kErase) + "\xe3\x83\xa1"), std::string::npos) << "preparing";
  char extracting[128];
  std::snprintf(extracting, sizeof extracting, kExtracting, 0, 3);
  EXPECT_NE(out.find(std::string(kErase) + extracting), std::string::npos);
  for (int done = 1; done < 3; ++done) {
    char progress[160];
    std::snprintf(progress, sizeof progress, kRoundsPerSecond, done, 3, 0.0, "");
    const std::string prefix(progress, std::string_view(progress).find(','));
    EXPECT_NE(out.find(std::string(kErase) + prefix), std::string::npos) << done;
  }
  // Each round's line after the first replaces the progress line and stays.
  EXPECT_NE(out.find(RoundLine(1, 0.5)), std::string::npos);
  for (int r = 2; r <= 3; ++r) {
    EXPECT_NE(out.find(std::string(kErase) + RoundLine(r, 0.5 / r)), std::string::npos) << r;
  }
  // No progress line is left after the closing line.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
}

TEST(ProgressConsole, OffATerminalOnlyWholeLines) {
  const std::string out = RunOn(false);
  EXPECT_EQ(out.find_first_of("\r\x1b"), std::string::npos) << out;
  std::string rounds;
  for (int r = 1; r <= 3; ++r) rounds += RoundLine(r, 0.5 / r);
  EXPECT_NE(out.find(rounds), std::string::npos) << out;
  char given[160];
  std::snprintf(given, sizeof given, kCountGiven, kNegativeClass, 2, "BoostingData/negDat_64x128");
  EXPECT_NE(out.find(given), std::string::npos) << out;
}

}  // namespace

}  // namespace trainer
