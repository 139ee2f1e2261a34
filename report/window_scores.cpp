#include "report/window_scores.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace trainer {

namespace {

// One field from `at` on, unquoting a quoted one; `at` ends past its comma.
bool ReadField(std::string_view line, std::size_t& at, std::string& field) {
  field.clear();
  if (at < line.size() && line[at] == '"') {
    for (++at; at < line.size(); ++at) {
      if (line[at] == '"') {
        if (at + 1 < line.size() && line[at + 1] == '"') {
          field += '"';
          ++at;
        } else {
          ++at;
          break;
        }
      } else {
        field += line[at];
      }
    }
  } else {
    const std::size_t end = std::min(line.find(',', at), line.size());
    field = line.substr(at, end - at);
    at = end;
  }
  if (at < line.size() && line[at] != ',') return false;
  ++at;
  return true;
}

// Indices of the windows by descending score.
std::vector<std::size_t> ByDescendingScore(const std::vector<ScoredWindow>& windows) {
  std::vector<std::size_t> order(windows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return windows[a].score > windows[b].score;
  });
  return order;
}

}  // namespace

Status ParseWindowScores(std::string_view text, std::string_view name,
                         std::vector<ScoredWindow>& windows) {
  windows.clear();
  int lineNumber = 0;
  std::string fields[4];
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    const auto fail = [&](const std::string& why) {
      return Status::Failure(std::string(name) + ": line " + std::to_string(lineNumber) + ": " +
                             why);
    };
    if (lineNumber == 1) {
      if (line != kWindowScoresHeader) {
        return fail("the header must be " + std::string(kWindowScoresHeader));
      }
      continue;
    }
    std::size_t at = 0;
    for (std::string& field : fields) {
      if (at > line.size() || !ReadField(line, at, field))
        return fail("expected " + std::string(kWindowScoresHeader));
    }
    if (at <= line.size()) return fail("more than 4 fields");
    if (fields[1] != "positive" && fields[1] != "negative") {
      return fail("the class must be positive or negative");
    }
    double score = 0;
    const auto [end_, error] =
        std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), score);
    if (error != std::errc() || end_ != fields[3].data() + fields[3].size() ||
        !std::isfinite(score)) {
      return fail("the score is not a finite number");
    }
    windows.push_back({fields[1] == "positive", fields[2], score});
  }
  if (windows.empty()) return Status::Failure(std::string(name) + " holds no window");
  return {};
}

std::vector<CurvePoint> RocCurve(const std::vector<ScoredWindow>& windows) {
  const auto positives = static_cast<double>(std::count_if(
      windows.begin(), windows.end(), [](const ScoredWindow& w) { return w.positive; }));
  const double negatives = static_cast<double>(windows.size()) - positives;
  std::vector<CurvePoint> curve{{0, 0}};
  const std::vector<std::size_t> order = ByDescendingScore(windows);
  int tp = 0, fp = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    (windows[order[k]].positive ? tp : fp) += 1;
    if (k + 1 == order.size() || windows[order[k + 1]].score != windows[order[k]].score) {
      curve.push_back({fp / negatives, tp / positives});
    }
  }
  return curve;
}

std::vector<CurvePoint> PrecisionRecallCurve(const std::vector<ScoredWindow>& windows) {
  const auto positives = static_cast<double>(std::count_if(
      windows.begin(), windows.end(), [](const ScoredWindow& w) { return w.positive; }));
  std::vector<CurvePoint> curve;
  const std::vector<std::size_t> order = ByDescendingScore(windows);
  int tp = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (windows[order[k]].positive) ++tp;
    if (k + 1 == order.size() || windows[order[k + 1]].score != windows[order[k]].score) {
      curve.push_back({tp / positives, tp / static_cast<double>(k + 1)});
    }
  }
  return curve;
}

Confusion ConfusionAt(const std::vector<ScoredWindow>& windows, double threshold) {
  Confusion c{0, 0, 0, 0};
  for (const ScoredWindow& w : windows) {
    const bool detected = w.score >= threshold;
    if (w.positive) {
      (detected ? c.truePositives : c.falseNegatives) += 1;
    } else {
      (detected ? c.falsePositives : c.trueNegatives) += 1;
    }
  }
  return c;
}

std::vector<ScoredWindow> WorstWindows(const std::vector<ScoredWindow>& windows, bool positive,
                                       int count) {
  std::vector<ScoredWindow> ofClass;
  for (const ScoredWindow& w : windows) {
    if (w.positive == positive) ofClass.push_back(w);
  }
  std::stable_sort(ofClass.begin(), ofClass.end(),
                   [positive](const ScoredWindow& a, const ScoredWindow& b) {
                     return positive ? a.score < b.score : a.score > b.score;
                   });
  if (static_cast<int>(ofClass.size()) > count) ofClass.resize(count);
  return ofClass;
}

}  // namespace trainer
