// The rounds of a training: each round's finding from the booster, recorded in
// the model files by the process that writes files, and told to the observer
// (before the round, and with the training-set rates after it).
#pragma once

#include <filesystem>

#include "boost/boost_trainer.h"
#include "boost/round_exchange.h"
#include "driver/run_observer.h"
#include "driver/training_sizes.h"

namespace trainer {

// Runs sizes.rounds rounds, writing the model files under workDir (empty: as
// the trainer names them, relative to the working directory), or fewer when the
// writing process's observer stops the run after a round. Fails when a model
// file could not be written (the observer already told); every process of the
// exchange stops after the same round.
// Precondition: booster was made for sizes and exchange, and has run no round.
Status RunBoostingRounds(const TrainingSizes& sizes, const std::filesystem::path& workDir,
                         BoostTrainer& booster, const RoundExchange& exchange,
                         RunObserver& observer);

}  // namespace trainer
