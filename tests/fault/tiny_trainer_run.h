// Runs the tiny trainer build (4 positives, 8 negatives, 3 rounds) as a child
// process in a working directory of its own, and reads back what it left: the
// exit status, the console bytes and every file under the directory. Also holds
// the tiny sample set and what a complete run on it must produce.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "reference/test_files.h"

namespace trainer {

inline constexpr int kTinyPositives = TINY_POSITIVES;
inline constexpr int kTinyNegatives = TINY_NEGATIVES;
inline constexpr int kTinySamples = kTinyPositives + kTinyNegatives;
inline constexpr int kTinyRounds = TINY_ROUNDS;

// Relative path -> content, for every regular file under a directory.
using FileTree = std::map<std::string, std::string>;

struct TrainerOutcome {
  int status;  // the exit status, or -1 when the process did not exit
  std::string console;
};

// The sample root the tiny trainer was built with; the set is generated there on
// first use (safe when several test processes start at once).
const std::filesystem::path& TinySampleRoot();
void EnsureTinySampleSet();

// What a complete run on the tiny set prints and writes in a fresh working
// directory, from the literal reference. Precondition: EnsureTinySampleSet() ran.
struct CleanRun {
  std::string console;
  FileTree files;
};
const CleanRun& TinyCleanRun();

// The model files as a previous run left them, so that a test can tell that an
// append keeps what was there.
FileTree PreviousRunFiles();

// A fresh working directory <fault dir>/work/<name> with OUTPUT and .OUTPUT/LUT
// holding the files given.
std::filesystem::path FreshWorkDir(const std::string& name, const FileTree& files);

// Runs command (the trainer path is appended as its last word) in workDir with
// standard input empty, extra "NAME=value" entries added to the environment.
TrainerOutcome RunTinyTrainer(const std::filesystem::path& workDir,
                              const std::vector<std::string>& extraEnvironment = {},
                              std::vector<std::string> command = {});

// The first `count` CR LF lines of text.
std::string FirstLines(const std::string& text, int count);
// text up to and including the first occurrence of marker; fails the test if absent.
std::string PrefixThrough(const std::string& text, const std::string& marker);
// The console text of a message as the trainer's console writes it (CR LF).
std::string ConsoleText(const std::string& message);

}  // namespace trainer
