#include "model/model_loader.h"

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/text_file.h"
#include "common/whole_read.h"
#include "model/model_layout.h"
#include "model/overlap_range.h"

namespace trainer {

namespace {

// What the user can do about a model whose first `wholeRounds` rounds are whole.
std::string Remedy(int wholeRounds) {
  if (wholeRounds == 0) {
    return "; retrain, in a working directory whose OUTPUT/ and .OUTPUT/LUT/ start empty";
  }
  return "; retrain, or give --rounds " + std::to_string(wholeRounds) + " for the first " +
         std::to_string(wholeRounds) +
         (wholeRounds == 1 ? " round, which is" : " rounds, which are") + " whole";
}

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace

namespace {

// The round a LUT file name stands for, or -1 for any other name.
int RoundOfName(const char* name) {
  int round = 0;
  int digits = 0;
  if (std::strncmp(name, "f_", 2) != 0) return -1;
  for (const char* c = name + 2; *c >= '0' && *c <= '9' && digits < 7; ++c, ++digits) {
    round = round * 10 + (*c - '0');
  }
  char expected[32];
  std::snprintf(expected, sizeof expected, kLutFileName, round);
  return digits == 7 && std::strcmp(name, expected) == 0 ? round : -1;
}

// For a directory that can be searched but not listed: a look-up per round, up
// to the first name that does not exist or cannot be looked up.
int CountByName(const std::filesystem::path& workDir) {
  int count = 0;
  std::error_code error;
  while (std::filesystem::symlink_status(LookupTablePath(workDir, count), error).type() !=
             std::filesystem::file_type::not_found &&
         !error) {
    ++count;
  }
  return count;
}

}  // namespace

int CountLookupTables(const std::filesystem::path& workDir) {
  // One listing of the directory rather than a path look-up per round: a model's
  // thousand look-ups were most of a detector's start. The name itself counts,
  // not what a link at it names: a link that leads nowhere is a LUT file that
  // cannot be read, not the end of the run.
  DIR* directory = opendir(LookupTablePath(workDir, 0).parent_path().c_str());
  if (directory == nullptr) return errno == ENOENT || errno == ENOTDIR ? 0 : CountByName(workDir);
  std::vector<bool> present;
  while (const dirent* entry = readdir(directory)) {
    const int round = RoundOfName(entry->d_name);
    if (round < 0) continue;
    if (static_cast<std::size_t>(round) >= present.size()) present.resize(round + 1);
    present[round] = true;
  }
  closedir(directory);
  int count = 0;
  while (static_cast<std::size_t>(count) < present.size() && present[count]) ++count;
  return count;
}

std::vector<std::filesystem::path> ModelFilePaths(const std::filesystem::path& workDir) {
  std::vector<std::filesystem::path> paths = {BoostFilePath(workDir), EvaluatedValuePath(workDir)};
  const int tables = CountLookupTables(workDir);
  for (int round = 0; round < tables; ++round) paths.push_back(LookupTablePath(workDir, round));
  return paths;
}

namespace {

// Both model files, every line checked, all lines returned.
Status ReadModelLines(const std::filesystem::path& boostPath,
                      const std::filesystem::path& valuePath, std::vector<std::int32_t>& features,
                      std::vector<double>& overlaps) {
  std::string boostText;
  std::string valueText;
  std::vector<std::string_view> lines;
  Status status = ReadWholeFile(boostPath, kModelFileCap, boostText);
  if (status.ok()) status = SplitLines(boostText, boostPath.string(), lines);
  if (status.ok()) {
    status =
        ParseFeatureLines(boostText, boostPath.string(), static_cast<int>(lines.size()), features);
  }
  if (status.ok()) status = ReadWholeFile(valuePath, kModelFileCap, valueText);
  if (status.ok()) status = SplitLines(valueText, valuePath.string(), lines);
  if (status.ok()) {
    status =
        ParseOverlapLines(valueText, valuePath.string(), static_cast<int>(lines.size()), overlaps);
  }
  return status;
}

// Reads round's LUT file into model.tables[round], text its scratch.
Status ReadTable(const std::filesystem::path& workDir, int round, Model& model, std::string& text) {
  const std::filesystem::path path = LookupTablePath(workDir, round);
  Status table = ReadWholeFile(path, kLookupTableFileCap, text);
  if (table.ok()) table = ParseLookupTable(text, path.string(), model.tables[round]);
  return table;
}

}  // namespace

Status LoadModel(const std::filesystem::path& workDir, int rounds, Model& model, int threads) {
  const std::filesystem::path boostPath = BoostFilePath(workDir);
  const std::filesystem::path valuePath = EvaluatedValuePath(workDir);
  std::vector<std::int32_t> features;
  std::vector<double> overlaps;
  if (Status read = ReadModelLines(boostPath, valuePath, features, overlaps); !read.ok()) {
    return read;
  }
  const int lineCount = static_cast<int>(features.size());
  if (overlaps.size() != features.size()) {
    return Status::Failure(
        boostPath.string() + " has " + std::to_string(lineCount) + " lines and " +
        valuePath.string() + " has " + std::to_string(overlaps.size()) +
        ": the model files do not end on the same round (a run stopped between writing them)" +
        Remedy(0));
  }
  const int runRounds = CountLookupTables(workDir);
  if (runRounds == 0) {
    return Status::Failure("no look-up tables: " + LookupTablePath(workDir, 0).string() +
                           " does not exist; give --model the working directory of a training run");
  }
  if (lineCount < runRounds) {
    return Status::Failure("round " + std::to_string(lineCount + 1) + ": " +
                           LookupTablePath(workDir, lineCount).string() + " has no line in " +
                           boostPath.string() + " (" + std::to_string(runRounds) +
                           " LUT files in sequence, " + std::to_string(lineCount) +
                           " model lines): a run ended part-way or the LUT files " +
                           "come from another run" + Remedy(0));
  }
  if (rounds > runRounds) {
    return Status::Failure(
        "--rounds " + std::to_string(rounds) + " asks for more rounds than the last run has (" +
        std::to_string(runRounds) + ", LUT files " + LookupTablePath(workDir, 0).string() +
        " ... " + LookupTablePath(workDir, runRounds - 1).filename().string() + ")");
  }
  const int count = rounds == kAllRounds ? runRounds : rounds;
  const int firstLine = lineCount - runRounds;
  model.features.assign(features.begin() + firstLine, features.begin() + firstLine + count);
  model.overlaps.assign(overlaps.begin() + firstLine, overlaps.begin() + firstLine + count);
  model.tables.resize(count);
  std::vector<Status> tables(count);
#pragma omp parallel num_threads(threads)
  {
    std::string text;
#pragma omp for schedule(dynamic, 16)
    for (int round = 0; round < count; ++round) {
      tables[round] = ReadTable(workDir, round, model, text);
    }
  }
  for (int round = 0; round < count; ++round) {
    if (!tables[round].ok()) {
      return Status::Failure(
          "round " + std::to_string(round + 1) + ": " + tables[round].message() + Remedy(round),
          tables[round].systemError());
    }
    const OverlapRange range = StoredOverlapRange(model.tables[round]);
    const double overlap = model.overlaps[round];
    if (!(overlap >= range.low && overlap <= range.high)) {
      return Status::Failure(
          "round " + std::to_string(round + 1) + ": " + LookupTablePath(workDir, round).string() +
          " has an overlap of " + Fixed(range.low) + " ... " + Fixed(range.high) + " but line " +
          std::to_string(firstLine + round + 1) + " of " + valuePath.string() + " says " +
          Fixed(overlap) + ", so they come from different runs" + Remedy(round));
    }
  }
  return {};
}

}  // namespace trainer
