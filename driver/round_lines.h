// The lines the trainer prints for every round, and the prefixes by which a
// reader of a saved console (report/console_log) finds them again. Header only,
// so that the reader takes the texts without the driver.
#pragma once

#include <string_view>

namespace trainer {

inline constexpr std::string_view kRoundPrefix = "Round : ";
inline constexpr char kRoundLine[] = "Round : %d\n";
static_assert(std::string_view(kRoundLine).starts_with(kRoundPrefix));

// The rates are fractions, not percentages; the report has no percent sign.
// "Ture" is part of the console's bytes, as the trainer has always printed it.
inline constexpr std::string_view kTruePositivePrefix = "Ture positive : pr";
inline constexpr std::string_view kFalsePositivePrefix = "False positive fpr";
inline constexpr char kRatesReport[] = "Ture positive : pr%f\nFalse positive fpr%f\n";
static_assert(std::string_view(kRatesReport).starts_with(kTruePositivePrefix));
static_assert(std::string_view(kRatesReport)
                  .substr(kTruePositivePrefix.size() + std::string_view("%f\n").size())
                  .starts_with(kFalsePositivePrefix));

}  // namespace trainer
