// A training run whose sizes, sample root and working directory are chosen when
// it starts, not when the program is built: the same run as the trainer's
// (TrainModel, driver/training_run.h), single-process, watched by any observer.
// Its model files are byte for byte those of a trainer built with the same
// sizes on the same files.
#pragma once

#include <filesystem>

#include "common/status.h"
#include "driver/run_observer.h"
#include "driver/training_sizes.h"
#include "features/ordered_extraction.h"

namespace trainer {

// Sample files and rounds are numbered with seven digits.
inline constexpr int kMaxNumberedFiles = 10'000'000;
inline constexpr int kDefaultRounds = 1000;

struct RunOptions {
  // Holds BoostingData/posDat_64x128/ and BoostingData/negDat_64x128/.
  std::filesystem::path sampleRoot;
  // Gets OUTPUT/ and .OUTPUT/LUT/ when they are missing (and itself).
  std::filesystem::path workDir;
  // 0: every file in sequence from f_0000000.dat.
  int positives = 0;
  int negatives = 0;
  int rounds = kDefaultRounds;
  // 0: one per available CPU.
  int threads = 0;
  // Whether a working directory with files in OUTPUT/ or .OUTPUT/LUT/ is used,
  // its model files then replaced; otherwise it is refused.
  bool overwrite = false;
  // When set, the samples are these instead of sampleRoot's files: samples
  // 0 ... positives - 1 the positives, then the negatives, both counts then
  // given (above 0), and sampleRoot is not used.
  const SampleSource* samples = nullptr;
};

// The sizes the options ask for, from the class directories under the root.
// Fails naming the directory or file when the root or a class directory is not
// a directory, a class directory holds no f_0000000.dat, its numbering has a
// gap (a file missing before others: those after it would never be read), or a
// count is larger than the files it holds in sequence (naming the first
// missing one). With options.samples, the counts given, and it cannot fail.
// Precondition: 0 <= counts < kMaxNumberedFiles, 0 < rounds < kMaxNumberedFiles.
Status ChooseSizes(const RunOptions& options, TrainingSizes& sizes);

// Creates the working directory's OUTPUT/ and .OUTPUT/LUT/ when missing. Fails
// naming the directory when one cannot be created, or when either holds a file
// and options.overwrite is not set.
Status PrepareWorkDir(const RunOptions& options);

// ChooseSizes, PrepareWorkDir, then the run. Fails with the first failure
// (those of the run told to the observer first); nothing is created or written
// when the sample set is refused, and no model file is touched before every
// sample has been read. Succeeds after the last round or the one at which the
// observer stopped the run, the files then holding exactly the rounds done.
Status RunTraining(const RunOptions& options, RunObserver& observer);

}  // namespace trainer
