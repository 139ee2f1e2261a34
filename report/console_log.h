// The round reports in a saved trainer console: "Round : n", then the
// training-set rates "Ture positive : pr<f>" and "False positive fpr<f>". The
// rest of a console (CP932 messages, progress lines ended by a lone CR) is
// skipped byte by byte without decoding. A log holding several runs yields the
// last one; a round cut short (the run stopped in it) is left out.
#pragma once

#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

struct RoundReport {
  int round;  // 1-based, as the console shows it
  double truePositive;
  double falsePositive;
};

// Fills reports with the last run's complete rounds, which then run 1, 2, 3, ...
// Every "Round : " line must hold a decimal round number that is 1 (a run
// begins) or one more than the round line before; anything else (0, a negative
// number, a gap, a repeat, no number) fails naming `name` and the line, counted
// in line feeds.
Status ParseRoundReports(std::string_view console, std::string_view name,
                         std::vector<RoundReport>& reports);

}  // namespace trainer
