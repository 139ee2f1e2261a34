// What a training run tells whoever watches it, in the order it happens: the
// trainer's console (driver/trainer_console.h), a console for a person
// (driver/progress_console.h), or a caller of the library. Every call comes
// from the thread that started the run. Each event does nothing unless
// overridden.
#pragma once

#include "common/status.h"
#include "driver/training_sizes.h"

namespace trainer {

// Why a run stopped before its last round.
enum class RunFailure {
  kWorkDirInUse,         // another trainer holds the working directory
  kSampleFile,           // this process could not read a sample file
  kSampleFileElsewhere,  // another process of the job could not
  kLookupTable,          // a round's LUT file could not be written
  kModelFile,            // boost.dat or EvaluatedValue.dat could not be written or replaced
};

class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // The sizes the run trains with, before anything else.
  virtual void Starting(const TrainingSizes&) {}
  // Before the store's share of sample `sample` (0-based) of `samples` is made
  // ready; StoreReady after the last.
  virtual void PreparingSample(int /*sample*/, int /*samples*/) {}
  virtual void StoreReady() {}
  // Before sample `sample` of `samples` is taken from its file, in file order.
  virtual void ExtractingSample(int /*sample*/, int /*samples*/) {}
  // After each batch of files: long computing follows.
  virtual void BatchExtracted() {}
  // Once the extraction is over, completely or stopped by a failure (told
  // before this).
  virtual void ExtractionEnded(bool /*complete*/) {}
  // Before round `round` (0-based) is searched.
  virtual void RoundStarting(int /*round*/) {}
  // After round `round`'s files are written, with the training-set rates of the
  // classifier so far. Returning false stops the run here: the model files then
  // hold exactly the rounds done.
  virtual bool RoundDone(int /*round*/, double /*truePositiveRate*/, double /*falsePositiveRate*/) {
    return true;
  }
  // What stopped the run, with the message naming the file and the reason.
  virtual void Failed(RunFailure, const Status&) {}
};

}  // namespace trainer
