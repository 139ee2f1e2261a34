#include "driver/boosting_rounds.h"

#include "model/model_writer.h"

namespace trainer {

namespace {

// Whether every process may go on after a step that wrote files. Only the
// process that writes files can fail; the others learn its outcome so that all
// of them stop after the same round.
Status Continues(const Status& written, RunFailure failure, const RoundExchange& exchange,
                 RunObserver& observer) {
  if (!written.ok()) observer.Failed(failure, written);
  if (exchange.firstSucceeded(written.ok())) return {};
  if (!written.ok()) return written;
  return Status::Failure("the process that writes the model files could not write them");
}

}  // namespace

Status RunBoostingRounds(const TrainingSizes& sizes, const std::filesystem::path& workDir,
                         BoostTrainer& booster, const RoundExchange& exchange,
                         RunObserver& observer) {
  const bool writes = exchange.writesFiles;
  for (int round = 0; round < sizes.rounds; ++round) {
    observer.RoundStarting(round);
    const RoundFinding found = booster.RunRound();
    const Status table = writes ? WriteLookupTable(round, found.histogram, workDir) : Status();
    if (Status go = Continues(table, RunFailure::kLookupTable, exchange, observer); !go.ok()) {
      return go;
    }
    const Status lines =
        writes ? AppendModelLines(found.feature, found.overlap, workDir) : Status();
    if (Status go = Continues(lines, RunFailure::kModelFile, exchange, observer); !go.ok()) {
      return go;
    }
    const bool goOn = observer.RoundDone(
        round, found.detected.truePositives / static_cast<double>(sizes.positiveCount),
        found.detected.falsePositives / static_cast<double>(sizes.negativeCount));
    if (!exchange.firstSucceeded(goOn)) return {};
  }
  return {};
}

}  // namespace trainer
