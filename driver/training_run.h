// The whole training job: lock the working directory, prepare the store, extract
// every sample's features, train. The trainer runs it with its console
// (RunTraining below); other entry points watch it through their own observer
// (TrainModel), with the same code path and so the same rounds.
#pragma once

#include <filesystem>
#include <string>

#include "boost/round_exchange.h"
#include "common/console.h"
#include "driver/run_observer.h"
#include "driver/training_sizes.h"
#include "features/ordered_extraction.h"

namespace trainer {

struct RunConfig {
  std::string sampleRoot;  // ending in '/'
  TrainingSizes sizes;
  // Where the model files go: empty for the working directory, with the names
  // the trainer prints; otherwise a directory holding OUTPUT/ and .OUTPUT/LUT/.
  std::filesystem::path workDir = {};
  // Threads of every parallel stage; 0 for one per available CPU.
  int threads = 0;
  // Whether the model files of an earlier run in workDir (boost.dat,
  // EvaluatedValue.dat, every LUT file) are removed once the extraction is done,
  // so that this run's files replace them instead of being appended to them.
  bool replaceModel = false;
  // The samples, positives first, when they are not sampleRoot's files (the
  // single-process run of a caller that holds them in memory).
  const SampleSource* samples = nullptr;
};

// The exchange says whether this process trains alone or is one of several that
// split the features between them. Fails, having told the observer why, when
// another trainer uses the directory (before anything is touched), when a
// sample file cannot be read, or when a model file cannot be written or
// replaced. Succeeds after the last round, or after the round at which the
// observer stopped the run.
// Precondition: config.sizes has at least one sample of each class and one round.
Status TrainModel(const RunConfig& config, const RoundExchange& exchange, RunObserver& observer);

// TrainModel with the trainer's console (driver/trainer_console.h). Returns the
// process exit status: 0 after the last round, 1 after any failure.
int RunTraining(const RunConfig& config, Console& console, const RoundExchange& exchange);

}  // namespace trainer
