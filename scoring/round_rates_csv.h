// The held-out rates after every round, as the scorer writes them and the
// report reads them: a header line, then "round,tpr,fpr,auc" for rounds 1 .. R.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "scoring/set_scoring.h"

namespace trainer {

struct RoundRates {
  int round;  // 1-based: the classifier of the first `round` rounds
  double truePositive;
  double falsePositive;
  double auc;
};

inline constexpr char kRoundRatesHeader[] = "round,true_positive_rate,false_positive_rate,auc";

// The rates of every stage. Precondition: scores.staged is filled for `rounds` rounds.
std::vector<RoundRates> StagedRates(const SetScores& scores, int rounds);

std::string FormatRoundRates(const std::vector<RoundRates>& rates);

// Rates of classes that were empty are NaN, written "nan". A failure names the
// file (as `name`) and line.
Status ParseRoundRates(std::string_view text, std::string_view name,
                       std::vector<RoundRates>& rates);

}  // namespace trainer
