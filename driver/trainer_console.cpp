#include "driver/trainer_console.h"

#include "driver/console_texts.h"
#include "driver/round_lines.h"

namespace trainer {

void TrainerConsole::PreparingSample(int sample, int samples) {
  console_.Printf(kPreparingMemory, sample, samples);
}

void TrainerConsole::StoreReady() {
  console_.Print(kMemoryReady);
  console_.Print(kSeparator);
}

void TrainerConsole::ExtractingSample(int sample, int samples) {
  console_.Printf(kExtractingFeatures, sample, samples);
}

void TrainerConsole::BatchExtracted() {
  // The next step computes for a while; its progress lines so far go out now.
  console_.Flush();
}

void TrainerConsole::ExtractionEnded(bool complete) {
  console_.Pause();
  if (complete) console_.Print(kExtractionDone);
}

void TrainerConsole::RoundStarting(int round) {
  console_.Printf(kRoundLine, round + 1);
  // A console on a pipe shows each round as it starts and as it ends, never
  // holding output back while a search runs.
  console_.Flush();
}

bool TrainerConsole::RoundDone(int, double truePositiveRate, double falsePositiveRate) {
  console_.Printf(kRatesReport, truePositiveRate, falsePositiveRate);
  console_.Flush();
  return true;
}

void TrainerConsole::Failed(RunFailure failure, const Status& why) {
  // The fixed messages name no file; the second line says which file failed
  // and why (at which step, for an output file).
  switch (failure) {
    case RunFailure::kWorkDirInUse:
      console_.Print(why.message() + "\n");
      return;
    case RunFailure::kSampleFile:
      console_.Print(kImageUnreadable);
      console_.Print(why.message() + "\n");
      return;
    case RunFailure::kSampleFileElsewhere:
      console_.Print(kImageUnreadable);
      return;
    case RunFailure::kLookupTable:
      console_.Print(kLutOpenFailed);
      console_.Print(why.message() + "\n");
      return;
    case RunFailure::kModelFile:
      console_.Print(kModelOpenFailed);
      console_.Print(why.message() + "\n");
      return;
  }
}

}  // namespace trainer
