// The trainer's console: every event of a run as the trainer has always
// printed it (the texts of driver/console_texts.h and driver/round_lines.h), the
// pause for a key after the extraction, and each flush where a console on a
// pipe must show what is gathered.
#pragma once

#include "common/console.h"
#include "driver/run_observer.h"

namespace trainer {

class TrainerConsole : public RunObserver {
 public:
  // Precondition: console outlives this.
  explicit TrainerConsole(Console& console) : console_(console) {}

  void PreparingSample(int sample, int samples) override;
  void StoreReady() override;
  void ExtractingSample(int sample, int samples) override;
  void BatchExtracted() override;
  void ExtractionEnded(bool complete) override;
  void RoundStarting(int round) override;
  bool RoundDone(int round, double truePositiveRate, double falsePositiveRate) override;
  void Failed(RunFailure failure, const Status& why) override;

 private:
  Console& console_;
};

}  // namespace trainer
