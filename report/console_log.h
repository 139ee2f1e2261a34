// The round reports in a saved trainer console: "Round : n", then the
// training-set rates "Ture positive : pr<f>" and "False positive fpr<f>". The
// rest of a console (CP932 messages, progress lines ended by a lone CR) is
// skipped byte by byte without decoding. A log holding several runs yields the
// last one; a round cut short (the run stopped in it) is left out.
#pragma once

#include <string_view>
#include <vector>

namespace trainer {

struct RoundReport {
  int round;  // 1-based, as the console shows it
  double truePositive;
  double falsePositive;
};

std::vector<RoundReport> ParseRoundReports(std::string_view console);

}  // namespace trainer
