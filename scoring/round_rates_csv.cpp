#include "scoring/round_rates_csv.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/text_file.h"
#include "scoring/roc.h"

namespace trainer {

std::vector<RoundRates> StagedRates(const SetScores& scores, int rounds) {
  std::vector<RoundRates> rates;
  std::vector<double> column(scores.windowCount);
  for (int r = 0; r < rounds; ++r) {
    for (int w = 0; w < scores.windowCount; ++w) {
      column[w] = scores.staged[std::size_t(w) * rounds + r];
    }
    const Rates atZero = RatesAtZero(column, scores.positiveCount);
    rates.push_back(RoundRates{r + 1, atZero.truePositive, atZero.falsePositive,
                               AreaUnderRoc(column, scores.positiveCount)});
  }
  return rates;
}

namespace {

void AppendValue(double value, std::string& out) {
  char text[32];
  std::snprintf(text, sizeof text, std::isnan(value) ? ",nan" : ",%.6f", value);
  out += text;
}

}  // namespace

std::string FormatRoundRates(const std::vector<RoundRates>& rates) {
  std::string out = std::string(kRoundRatesHeader) + "\n";
  for (const RoundRates& r : rates) {
    out += std::to_string(r.round);
    AppendValue(r.truePositive, out);
    AppendValue(r.falsePositive, out);
    AppendValue(r.auc, out);
    out += '\n';
  }
  return out;
}

namespace {

bool ParseRate(std::string_view field, double& value) {
  if (field == "nan") {
    value = NAN;
    return true;
  }
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

std::vector<std::string_view> SplitCommas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t comma; (comma = line.find(',')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, comma));
    line.remove_prefix(comma + 1);
  }
  fields.push_back(line);
  return fields;
}

}  // namespace

Status ParseRoundRates(std::string_view text, std::string_view name,
                       std::vector<RoundRates>& rates) {
  std::vector<std::string_view> lines;
  if (Status split = SplitLines(text, name, lines); !split.ok()) return split;
  if (lines.empty() || lines[0] != kRoundRatesHeader) {
    return Status::Failure(std::string(name) + " line 1: not the header '" + kRoundRatesHeader +
                           "'");
  }
  rates.clear();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> fields = SplitCommas(lines[i]);
    RoundRates r{};
    bool good = fields.size() == 4;
    if (good) {
      const auto [end, parseError] =
          std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), r.round);
      good = parseError == std::errc() && end == fields[0].data() + fields[0].size() &&
             r.round == static_cast<int>(i) && ParseRate(fields[1], r.truePositive) &&
             ParseRate(fields[2], r.falsePositive) && ParseRate(fields[3], r.auc);
    }
    if (!good) {
      return Status::Failure(std::string(name) + " line " + std::to_string(i + 1) + ": not '" +
                             std::to_string(i) + ",tpr,fpr,auc'");
    }
    rates.push_back(r);
  }
  return {};
}

}  // namespace trainer
