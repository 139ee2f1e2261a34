#include "driver/training_run.h"

#include "boost/boost_trainer.h"
#include "common/cpu_count.h"
#include "common/messages.h"
#include "driver/extraction.h"

int RunTraining(const RunConfig& config, Console& console) {
  const int threads = AvailableCpuCount();
  BoostTrainer trainer({config.positiveCount, config.negativeCount, config.rounds}, console,
                       threads);
  trainer.PrepareSampleStore();
  console.Print(kSeparator);
  const ExtractionConfig extraction{config.sampleRoot, config.positiveCount,
                                    config.positiveCount + config.negativeCount, threads};
  if (!ExtractTrainingSet(extraction, console, trainer)) {
    console.Pause();
    return 1;
  }
  console.Pause();
  console.Print(kExtractionDone);
  return trainer.Train();
}
