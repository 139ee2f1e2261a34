#include "driver/training_run.h"

#include <optional>
#include <string>
#include <string_view>

#include "boost/boost_trainer.h"
#include "common/cpu_count.h"
#include "driver/boosting_rounds.h"
#include "driver/console_texts.h"
#include "driver/extraction.h"
#include "driver/trainer_console.h"
#include "driver/work_dir_lock.h"
#include "model/model_writer.h"

namespace trainer {

Status TrainModel(const RunConfig& config, const RoundExchange& exchange, RunObserver& observer) {
  observer.Starting(config.sizes);
  // Before anything is touched. Only the process that writes files locks; with
  // several processes, all stop when it cannot.
  const std::filesystem::path lockedDir = config.workDir.empty() ? "." : config.workDir;
  std::optional<WorkDirLock> lock;
  bool directoryFree = true;
  if (exchange.writesFiles) directoryFree = lock.emplace(lockedDir).taken();
  directoryFree = exchange.firstSucceeded(directoryFree);
  if (!directoryFree) {
    // The console text ends in its line end; the message does not.
    const std::string_view reason = kWorkDirInUse;
    const Status inUse = Status::Failure(WorkingDirectory(lockedDir) +
                                         std::string(reason.substr(0, reason.size() - 1)));
    observer.Failed(RunFailure::kWorkDirInUse, inUse);
    return inUse;
  }
  const int threads = config.threads > 0 ? config.threads : AvailableCpuCount();
  const FeatureRange features = exchange.features;
  BinStore store(config.sizes.sampleCount(), features.count);
  BoostTrainer booster(config.sizes.positiveCount, store, threads, exchange);
  PrepareBinStore(store, observer);
  const ExtractionConfig extraction{.sampleRoot = config.sampleRoot,
                                    .sizes = config.sizes,
                                    .features = features,
                                    .threads = threads,
                                    .samples = config.samples};
  Status extracted = ExtractTrainingSet(extraction, observer, store);
  if (!extracted.ok()) observer.Failed(RunFailure::kSampleFile, extracted);
  // Every process reads the same files and so meets the same bad file; should
  // they disagree (files differing between machines), all stop rather than
  // some waiting for the others forever.
  const bool everywhere = exchange.allSucceeded(extracted.ok());
  if (extracted.ok() && !everywhere) {
    extracted = Status::Failure("another process of the job could not read a sample file");
    observer.Failed(RunFailure::kSampleFileElsewhere, extracted);
  }
  observer.ExtractionEnded(everywhere);
  if (!everywhere) return extracted;
  if (config.replaceModel) {
    const Status removed = exchange.writesFiles ? RemoveModelFiles(config.workDir) : Status();
    if (!removed.ok()) observer.Failed(RunFailure::kModelFile, removed);
    if (!exchange.firstSucceeded(removed.ok())) {
      return removed.ok() ? Status::Failure(
                                "the process that writes the model files could not "
                                "remove the earlier ones")
                          : removed;
    }
  }
  return RunBoostingRounds(config.sizes, config.workDir, booster, exchange, observer);
}

int RunTraining(const RunConfig& config, Console& console, const RoundExchange& exchange) {
  TrainerConsole observer(console);
  return TrainModel(config, exchange, observer).ok() ? 0 : 1;
}

}  // namespace trainer
