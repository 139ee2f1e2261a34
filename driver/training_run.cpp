#include "driver/training_run.h"

#include <optional>

#include "boost/boost_trainer.h"
#include "common/cpu_count.h"
#include "driver/boosting_rounds.h"
#include "driver/console_texts.h"
#include "driver/extraction.h"
#include "driver/work_dir_lock.h"

namespace trainer {

int RunTraining(const RunConfig& config, Console& console, const RoundExchange& exchange) {
  // Before anything is printed or touched. Only the process that writes files
  // locks; with several processes, all stop when it cannot.
  std::optional<WorkDirLock> lock;
  bool directoryFree = true;
  if (exchange.writesFiles) directoryFree = lock.emplace().taken();
  directoryFree = exchange.firstSucceeded(directoryFree);
  if (!directoryFree) {
    console.Print(WorkingDirectory() + kWorkDirInUse);
    return 1;
  }
  const int threads = AvailableCpuCount();
  const FeatureRange features = exchange.features;
  BinStore store(config.sizes.sampleCount(), features.count);
  BoostTrainer booster(config.sizes.positiveCount, store, threads, exchange);
  PrepareBinStore(store, console);
  console.Print(kSeparator);
  const ExtractionConfig extraction{.sampleRoot = config.sampleRoot,
                                    .sizes = config.sizes,
                                    .features = features,
                                    .threads = threads};
  const Status extracted = ExtractTrainingSet(extraction, console, store);
  if (!extracted.ok()) {
    console.Print(kImageUnreadable);
    // The fixed message names no file; the second line says which file and
    // what is wrong with it.
    console.Print(extracted.message() + "\n");
  }
  // Every process reads the same files and so meets the same bad file; should
  // they disagree (files differing between machines), all stop rather than
  // some waiting for the others forever.
  const bool everywhere = exchange.allSucceeded(extracted.ok());
  if (extracted.ok() && !everywhere) console.Print(kImageUnreadable);
  if (!everywhere) {
    console.Pause();
    return 1;
  }
  console.Pause();
  console.Print(kExtractionDone);
  return RunBoostingRounds(config.sizes, booster, exchange, console);
}

}  // namespace trainer
