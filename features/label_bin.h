// The label bin rule and its table over every label a sample may hold. Marking
// pixels reads the table; it holds exactly the values of the rule.
#pragma once

#include <array>
#include <cstdint>

#include "common/constants.h"
#include "samples/label_range.h"

namespace trainer {

// t = label * (24/255) as one double multiplication, truncated toward zero, and
// raised by one only when the remainder is strictly above one half.
// Precondition: kLowestBinnedLabel <= label <= kHighestBinnedLabel.
constexpr int LabelBinRule(std::int32_t label) {
  const double t = label * (24.0 / 255.0);
  int bin = static_cast<int>(t);
  if (t - bin > 0.5) ++bin;
  return bin;
}

// The samples' label range is exactly the labels whose bin is one of the kLabelBins.
static_assert(LabelBinRule(kLowestBinnedLabel) == 0 && LabelBinRule(kLowestBinnedLabel - 1) < 0);
static_assert(LabelBinRule(kHighestBinnedLabel) == kLabelBins - 1 &&
              LabelBinRule(kHighestBinnedLabel + 1) >= kLabelBins);

// Element label - kLowestBinnedLabel is LabelBinRule(label).
inline constexpr std::array<std::uint8_t, kHighestBinnedLabel - kLowestBinnedLabel + 1>
    kLabelBinTable = [] {
      std::array<std::uint8_t, kHighestBinnedLabel - kLowestBinnedLabel + 1> table{};
      for (std::int32_t label = kLowestBinnedLabel; label <= kHighestBinnedLabel; ++label) {
        table[label - kLowestBinnedLabel] = static_cast<std::uint8_t>(LabelBinRule(label));
      }
      return table;
    }();

// The label bin of a pixel label, read from the table.
// Precondition: kLowestBinnedLabel <= label <= kHighestBinnedLabel.
constexpr int LabelBin(std::int32_t label) {
  return kLabelBinTable[label - kLowestBinnedLabel];
}

}  // namespace trainer
