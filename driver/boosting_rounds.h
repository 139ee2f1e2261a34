// The rounds of a training: each round's finding from the booster, recorded in
// the model files by the process that writes files, and reported on the console
// ("Round : n" before the round, the training-set rates after it).
#pragma once

#include "boost/boost_trainer.h"
#include "boost/round_exchange.h"
#include "common/console.h"
#include "driver/training_sizes.h"

namespace trainer {

// Runs sizes.rounds rounds. Returns the exit status: 0 after the last round, 1
// when a model file could not be written (the reason is already on the
// console); every process of the exchange stops after the same round.
// Precondition: booster was made for sizes and exchange, and has run no round.
int RunBoostingRounds(const TrainingSizes& sizes, BoostTrainer& booster,
                      const RoundExchange& exchange, Console& console);

}  // namespace trainer
