#include "model/model_files.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/text_file.h"

namespace trainer {

namespace {

// Each stored value is off by at most half a unit of the sixth decimal.
constexpr double kColumnSumTolerance = kFeatureBins * 0.5e-6 + 1e-9;

std::string Where(std::string_view name, int line) {
  return std::string(name) + " line " + std::to_string(line) + ": ";
}

std::string Quoted(std::string_view token) {
  constexpr std::size_t kShown = 24;
  std::string quoted(1, '\'');
  quoted.append(token.substr(0, kShown));
  if (token.size() > kShown) quoted.append("...");
  quoted.push_back('\'');
  return quoted;
}

bool ParseWhole(std::string_view token, std::int32_t& value) {
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  return error == std::errc() && end == token.data() + token.size();
}

// A decimal number as "%f" writes it; no infinities or NaNs.
bool ParseWhole(std::string_view token, double& value) {
  const auto [end, error] =
      std::from_chars(token.data(), token.data() + token.size(), value, std::chars_format::fixed);
  return error == std::errc() && end == token.data() + token.size() && std::isfinite(value);
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t end = line.find_first_of(" \t", at);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    fields.push_back(line.substr(at, stop - at));
    at = stop;
  }
  return fields;
}

// The lines of a model file that belong to the last run of `rounds` rounds.
Status LastLines(std::string_view text, std::string_view name, int rounds,
                 std::vector<std::string_view>& lines, int& firstLine) {
  if (Status split = SplitLines(text, name, lines); !split.ok()) return split;
  const int count = static_cast<int>(lines.size());
  if (count < rounds) {
    return Status::Failure(std::string(name) + " has " + std::to_string(count) +
                           " lines; a model of " + std::to_string(rounds) +
                           " rounds needs at least " + std::to_string(rounds));
  }
  firstLine = count - rounds;
  return {};
}

}  // namespace

Status ParseFeatureLines(std::string_view text, std::string_view name, int rounds,
                         std::vector<std::int32_t>& features) {
  std::vector<std::string_view> lines;
  int first = 0;
  if (Status last = LastLines(text, name, rounds, lines, first); !last.ok()) return last;
  features.clear();
  // Earlier runs' lines are checked too: a damaged line anywhere means a damaged file.
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const std::vector<std::string_view> fields = Fields(lines[i]);
    std::int32_t feature = 0;
    if (fields.size() != 1 || !ParseWhole(fields[0], feature)) {
      return Status::Failure(Where(name, i + 1) + Quoted(lines[i]) + " is not a feature index");
    }
    if (feature < 0 || feature >= kFeatureCount) {
      return Status::Failure(Where(name, i + 1) + "feature " + std::to_string(feature) +
                             " is outside 0 ... " + std::to_string(kFeatureCount - 1));
    }
    if (i >= first) features.push_back(feature);
  }
  return {};
}

Status ParseLookupTable(std::string_view text, std::string_view name, LookupTable& table) {
  std::vector<std::string_view> lines;
  if (Status split = SplitLines(text, name, lines); !split.ok()) return split;
  if (lines.size() != kFeatureBins) {
    return Status::Failure(std::string(name) + " has " + std::to_string(lines.size()) +
                           " lines, not " + std::to_string(kFeatureBins));
  }
  double posSum = 0.0;
  double negSum = 0.0;
  for (int b = 0; b < kFeatureBins; ++b) {
    const std::vector<std::string_view> fields = Fields(lines[b]);
    std::int32_t bin = 0;
    BinPair& pair = table.bins[b];
    if (fields.size() != 3 || !ParseWhole(fields[0], bin) || !ParseWhole(fields[1], pair.pos) ||
        !ParseWhole(fields[2], pair.neg)) {
      return Status::Failure(Where(name, b + 1) + Quoted(lines[b]) + " is not 'bin pos neg'");
    }
    if (bin != b) {
      return Status::Failure(Where(name, b + 1) + "bin " + std::to_string(bin) + " where bin " +
                             std::to_string(b) + " belongs");
    }
    if (!(pair.pos >= 0.0 && pair.pos <= 1.0 && pair.neg >= 0.0 && pair.neg <= 1.0)) {
      return Status::Failure(Where(name, b + 1) + "a value outside 0 ... 1");
    }
    posSum += pair.pos;
    negSum += pair.neg;
  }
  for (const auto& [column, sum] : {std::pair{"pos", posSum}, std::pair{"neg", negSum}}) {
    if (std::fabs(sum - 1.0) > kColumnSumTolerance) {
      char message[96];
      std::snprintf(message, sizeof message, ": the %s column sums to %.6f, not 1", column, sum);
      return Status::Failure(std::string(name) + message);
    }
  }
  return {};
}

Status ParseOverlapLines(std::string_view text, std::string_view name, int rounds,
                         std::vector<double>& overlaps) {
  std::vector<std::string_view> lines;
  int first = 0;
  if (Status last = LastLines(text, name, rounds, lines, first); !last.ok()) return last;
  overlaps.clear();
  for (int i = first; i < static_cast<int>(lines.size()); ++i) {
    const std::vector<std::string_view> fields = Fields(lines[i]);
    double overlap = 0.0;
    if (fields.size() != 1 || !ParseWhole(fields[0], overlap) || overlap < 0.0 || overlap > 1.0) {
      return Status::Failure(Where(name, i + 1) + Quoted(lines[i]) +
                             " is not an overlap in 0 ... 1");
    }
    overlaps.push_back(overlap);
  }
  return {};
}

}  // namespace trainer
