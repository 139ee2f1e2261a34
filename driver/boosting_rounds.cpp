#include "driver/boosting_rounds.h"

#include "driver/console_texts.h"
#include "driver/round_lines.h"
#include "model/model_writer.h"

namespace trainer {

namespace {

// Whether every process may go on after a step that wrote files. Only the
// process that writes files can fail; the others learn its outcome so that all
// of them stop after the same round.
bool Continues(const Status& written, const char* message, const RoundExchange& exchange,
               Console& console) {
  if (!written.ok()) {
    console.Print(message);
    // The fixed message names no file; the second line says which file failed,
    // at which step and why.
    console.Print(written.message() + "\n");
  }
  return exchange.firstSucceeded(written.ok());
}

}  // namespace

int RunBoostingRounds(const TrainingSizes& sizes, BoostTrainer& booster,
                      const RoundExchange& exchange, Console& console) {
  const bool writes = exchange.writesFiles;
  for (int round = 0; round < sizes.rounds; ++round) {
    console.Printf(kRoundLine, round + 1);
    // A console on a pipe shows each round as it starts and as it ends, never
    // holding output back while a search runs.
    console.Flush();
    const RoundFinding found = booster.RunRound();
    const Status table = writes ? WriteLookupTable(round, found.histogram) : Status();
    if (!Continues(table, kLutOpenFailed, exchange, console)) return 1;
    const Status lines = writes ? AppendModelLines(found.feature, found.overlap) : Status();
    if (!Continues(lines, kModelOpenFailed, exchange, console)) return 1;
    console.Printf(kRatesReport,
                   found.detected.truePositives / static_cast<double>(sizes.positiveCount),
                   found.detected.falsePositives / static_cast<double>(sizes.negativeCount));
    console.Flush();
  }
  return 0;
}

}  // namespace trainer
