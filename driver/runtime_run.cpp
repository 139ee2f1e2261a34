#include "driver/runtime_run.h"

#include <string>
#include <system_error>
#include <vector>

#include "boost/round_exchange.h"
#include "driver/training_run.h"
#include "samples/sample_layout.h"
#include "samples/sample_set.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

std::string FileName(int number) {
  return NumberedSamplePath({}, number).string();
}

Status NotADirectory(const fs::path& path, const char* what, const std::error_code& error) {
  const std::string reason = error ? SystemErrorText(error.value()) : "not a directory";
  return Status::Failure(path.string() + ": " + what + " is not a directory: " + reason,
                         error.value());
}

// The count of one class: `asked`, or all the files in sequence when 0.
Status ClassCount(const fs::path& root, bool positive, int asked, int& count) {
  const fs::path directory = ClassDirectory(root, positive);
  std::error_code error;
  if (!fs::is_directory(directory, error)) {
    return NotADirectory(directory,
                         positive ? "the positives' directory" : "the negatives' directory", error);
  }
  const std::vector<int> numbers = SampleFileNumbers(directory);
  int inSequence = 0;
  while (inSequence < static_cast<int>(numbers.size()) && numbers[inSequence] == inSequence) {
    ++inSequence;
  }
  if (inSequence < static_cast<int>(numbers.size())) {
    const int after = static_cast<int>(numbers.size()) - inSequence;
    return Status::Failure((directory / FileName(inSequence)).string() +
                           ": missing, a gap in the numbering: " + std::to_string(after) +
                           (after == 1 ? " file after it (" : " files after it (") +
                           FileName(numbers[inSequence]) + (after == 1 ? "" : " ...") +
                           ") would never be read");
  }
  if (inSequence == 0) {
    return Status::Failure((directory / FileName(0)).string() +
                           ": missing, the directory holds no sample files");
  }
  if (asked > inSequence) {
    return Status::Failure((directory / FileName(inSequence)).string() + ": missing: " +
                           std::to_string(asked) + (positive ? " positives" : " negatives") +
                           " asked for, the directory holds " + std::to_string(inSequence));
  }
  count = asked > 0 ? asked : inSequence;
  return {};
}

// Whether the directory holds anything; a directory that cannot be listed is
// reported.
Status Holds(const fs::path& directory, bool& holds) {
  std::error_code error;
  holds = !fs::is_empty(directory, error);
  if (error) {
    return Status::Failure(
        directory.string() + ": cannot be listed: " + SystemErrorText(error.value()),
        error.value());
  }
  return {};
}

}  // namespace

Status ChooseSizes(const RunOptions& options, TrainingSizes& sizes) {
  if (options.samples != nullptr) {
    sizes = {.positiveCount = options.positives,
             .negativeCount = options.negatives,
             .rounds = options.rounds};
    return {};
  }
  std::error_code error;
  if (!fs::is_directory(options.sampleRoot, error)) {
    return NotADirectory(options.sampleRoot, "the sample root", error);
  }
  TrainingSizes chosen{.positiveCount = 0, .negativeCount = 0, .rounds = options.rounds};
  if (Status counted =
          ClassCount(options.sampleRoot, true, options.positives, chosen.positiveCount);
      !counted.ok()) {
    return counted;
  }
  if (Status counted =
          ClassCount(options.sampleRoot, false, options.negatives, chosen.negativeCount);
      !counted.ok()) {
    return counted;
  }
  sizes = chosen;
  return {};
}

Status PrepareWorkDir(const RunOptions& options) {
  for (const fs::path& directory :
       {options.workDir / "OUTPUT", options.workDir / ".OUTPUT" / "LUT"}) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
      return Status::Failure(
          directory.string() + ": cannot be created: " + SystemErrorText(error.value()),
          error.value());
    }
    bool holds = false;
    if (Status listed = Holds(directory, holds); !listed.ok()) return listed;
    if (holds && !options.overwrite) {
      return Status::Failure(directory.string() +
                             ": not empty: it may hold an earlier run's model, which this run "
                             "would mix with its own; --overwrite replaces the model files");
    }
  }
  return {};
}

Status RunTraining(const RunOptions& options, RunObserver& observer) {
  TrainingSizes sizes{};
  if (Status chosen = ChooseSizes(options, sizes); !chosen.ok()) return chosen;
  if (Status prepared = PrepareWorkDir(options); !prepared.ok()) return prepared;
  std::string root = options.sampleRoot.string();
  if (!root.ends_with('/')) root += '/';
  const RunConfig config{.sampleRoot = root,
                         .sizes = sizes,
                         .workDir = options.workDir.empty() ? fs::path(".") : options.workDir,
                         .threads = options.threads,
                         .replaceModel = options.overwrite,
                         .samples = options.samples};
  return TrainModel(config, SingleProcessExchange(), observer);
}

}  // namespace trainer
