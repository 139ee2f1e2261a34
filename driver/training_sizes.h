// The sizes of one training run, fixed when the trainer is built.
#pragma once

namespace trainer {

struct TrainingSizes {
  int positiveCount;
  int negativeCount;
  int rounds;

  int sampleCount() const { return positiveCount + negativeCount; }
};

}  // namespace trainer
