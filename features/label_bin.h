// The label bin rule and its table over every label that has a bin. Marking
// pixels reads the table; it holds exactly the values of the rule.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"

namespace trainer {

inline constexpr std::int32_t kLowestBinnedLabel = -10;
inline constexpr std::int32_t kHighestBinnedLabel = 260;

// t = label * (24/255) as one double multiplication, truncated toward zero, and
// raised by one only when the remainder is strictly above one half.
// Precondition: kLowestBinnedLabel <= label <= kHighestBinnedLabel.
constexpr int LabelBinRule(std::int32_t label) {
  const double t = label * (24.0 / 255.0);
  int bin = static_cast<int>(t);
  if (t - bin > 0.5) ++bin;
  return bin;
}

// Element label - kLowestBinnedLabel is LabelBinRule(label).
inline constexpr std::array<std::uint8_t, kHighestBinnedLabel - kLowestBinnedLabel + 1>
    kLabelBinTable = [] {
      std::array<std::uint8_t, kHighestBinnedLabel - kLowestBinnedLabel + 1> table{};
      for (std::int32_t label = kLowestBinnedLabel; label <= kHighestBinnedLabel; ++label) {
        table[label - kLowestBinnedLabel] = static_cast<std::uint8_t>(LabelBinRule(label));
      }
      return table;
    }();

}  // namespace trainer
