#include "report/console_log.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "driver/round_lines.h"

namespace trainer {

namespace {

struct Piece {
  std::string_view text;
  std::size_t at;  // where it starts in the console
};

// The pieces of text between line ends, CR and LF alike, empty pieces dropped.
std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    if (end > at) pieces.push_back({text.substr(at, end - at), at});
    at = end + 1;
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

// The round of a "Round : " line, checked against the round line before it
// (0 before the first).
Status CheckRound(std::string_view piece, int before, int& round) {
  if (!ParseAfter(piece, kRoundPrefix, round)) {
    std::string quoted(1, '\'');
    quoted.append(piece.substr(0, 40));
    return Status::Failure(quoted + "' holds no round number");
  }
  if (round == 1 || (before > 0 && round == before + 1)) return {};
  return Status::Failure(
      "round " + std::to_string(round) +
      (before > 0 ? " after round " + std::to_string(before) : std::string(" before any round 1")) +
      "; a run's rounds go 1, 2, 3, ...");
}

}  // namespace

Status ParseRoundReports(std::string_view console, std::string_view name,
                         std::vector<RoundReport>& reports) {
  reports.clear();
  const std::vector<Piece> pieces = Pieces(console);
  int lastRound = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].text.starts_with(kRoundPrefix)) continue;
    RoundReport report{};
    if (Status checked = CheckRound(pieces[i].text, lastRound, report.round); !checked.ok()) {
      const std::string_view before = console.substr(0, pieces[i].at);
      const auto line = 1 + std::count(before.begin(), before.end(), '\n');
      return Status::Failure(std::string(name) + " line " + std::to_string(line) + ": " +
                             checked.message());
    }
    lastRound = report.round;
    if (i + 2 >= pieces.size() ||
        !ParseAfter(pieces[i + 1].text, kTruePositivePrefix, report.truePositive) ||
        !ParseAfter(pieces[i + 2].text, kFalsePositivePrefix, report.falsePositive)) {
      continue;
    }
    // Round 1 again means a later run in the same log.
    if (report.round == 1) reports.clear();
    reports.push_back(report);
    i += 2;
  }
  return {};
}

}  // namespace trainer
