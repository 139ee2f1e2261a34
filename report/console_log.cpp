#include "report/console_log.h"

#include <charconv>
#include <cmath>

#include "driver/round_lines.h"

namespace trainer {

namespace {

// The pieces of text between line ends, CR and LF alike, empty pieces dropped.
std::vector<std::string_view> Pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    if (stop > 0) pieces.push_back(text.substr(0, stop));
    text.remove_prefix(stop == text.size() ? stop : stop + 1);
  }
  return pieces;
}

template <typename Number>
bool ParseAfter(std::string_view piece, std::string_view prefix, Number& value) {
  if (!piece.starts_with(prefix)) return false;
  piece.remove_prefix(prefix.size());
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return error == std::errc() && end == piece.data() + piece.size();
}

}  // namespace

std::vector<RoundReport> ParseRoundReports(std::string_view console) {
  const std::vector<std::string_view> pieces = Pieces(console);
  std::vector<RoundReport> reports;
  for (std::size_t i = 0; i + 2 < pieces.size(); ++i) {
    RoundReport report{};
    if (!ParseAfter(pieces[i], kRoundPrefix, report.round) ||
        !ParseAfter(pieces[i + 1], kTruePositivePrefix, report.truePositive) ||
        !ParseAfter(pieces[i + 2], kFalsePositivePrefix, report.falsePositive)) {
      continue;
    }
    // Round 1 again means a later run in the same log.
    if (report.round == 1) reports.clear();
    reports.push_back(report);
    i += 2;
  }
  return reports;
}

}  // namespace trainer
