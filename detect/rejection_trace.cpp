#include "detect/rejection_trace.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "common/text_file.h"
#include "common/whole_read.h"

namespace trainer {

namespace {

constexpr std::string_view kMagic = "rejection_trace 1";

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool ParseDouble(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseCount(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// 'key', built by appending: GCC 12 warns wrongly about "'" + std::string(key).
std::string Quoted(std::string_view key) {
  std::string quoted = "'";
  quoted += key;
  quoted += "'";
  return quoted;
}

// The header lines, "key value", in the order the writer puts them.
struct Reader {
  std::string_view name;
  const std::vector<std::string_view>& lines;
  std::size_t next = 0;

  Status Fail(std::size_t line, const std::string& what) const {
    return Status::Failure(std::string(name) + ": line " + std::to_string(line + 1) + ": " + what);
  }
  Status Value(std::string_view key, std::string_view& value) {
    if (next >= lines.size()) return Fail(next, "ends before " + Quoted(key));
    const std::string_view line = lines[next];
    if (!line.starts_with(key) || line.size() < key.size() + 1 || line[key.size()] != ' ') {
      return Fail(next, "expected " + Quoted(std::string(key) + " ..."));
    }
    value = line.substr(key.size() + 1);
    ++next;
    return {};
  }
  Status Text(std::string_view key, std::string& value) {
    std::string_view text;
    if (Status read = Value(key, text); !read.ok()) return read;
    value = text;
    return {};
  }
  Status Count(std::string_view key, int& value) {
    std::string_view text;
    if (Status read = Value(key, text); !read.ok()) return read;
    if (!ParseCount(text, value)) return Fail(next - 1, Quoted(key) + " is not a count");
    return {};
  }
  Status Real(std::string_view key, double& value) {
    std::string_view text;
    if (Status read = Value(key, text); !read.ok()) return read;
    if (!ParseDouble(text, value)) {
      return Fail(next - 1, Quoted(key) + " is not a finite number");
    }
    return {};
  }
};

}  // namespace

Status CalibrateRejectionTrace(const std::vector<double>& staged, int positives, int rounds,
                               double threshold, double keepFraction, double margin,
                               RejectionTrace& trace) {
  const auto full = [&](int w) { return staged[std::size_t(w) * rounds + rounds - 1]; };
  std::vector<int> reaching;
  for (int w = 0; w < positives; ++w) {
    if (full(w) >= threshold) reaching.push_back(w);
  }
  if (reaching.empty()) {
    return Status::Failure("no calibration positive reaches the threshold " + Number(threshold) +
                           " (of " + std::to_string(positives) + " scored)");
  }
  // Highest full score first; a stable sort keeps the set's order among ties.
  std::stable_sort(reaching.begin(), reaching.end(),
                   [&](int a, int b) { return full(a) > full(b); });
  const double wanted = std::ceil(keepFraction * static_cast<double>(reaching.size()));
  const std::size_t kept =
      std::clamp<std::size_t>(static_cast<std::size_t>(wanted), 1, reaching.size());
  trace.thresholds.assign(rounds, 0.0);
  for (int t = 0; t < rounds; ++t) {
    double least = staged[std::size_t(reaching[0]) * rounds + t];
    for (std::size_t i = 1; i < kept; ++i) {
      least = std::min(least, staged[std::size_t(reaching[i]) * rounds + t]);
    }
    trace.thresholds[t] = least - margin;
  }
  trace.positives = positives;
  trace.reaching = static_cast<int>(reaching.size());
  trace.kept = static_cast<int>(kept);
  trace.threshold = threshold;
  trace.keepFraction = keepFraction;
  trace.margin = margin;
  return {};
}

std::string FormatRejectionTrace(const RejectionTrace& trace) {
  std::string text(kMagic);
  text += "\nmodel " + trace.model;
  text += "\ncalibration_set " + trace.calibrationSet;
  text += std::string("\ntraining_positives ") + (trace.trainingPositives ? "yes" : "no");
  text += "\npositives " + std::to_string(trace.positives);
  text += "\nreaching " + std::to_string(trace.reaching);
  text += "\nkept " + std::to_string(trace.kept);
  text += "\nthreshold " + Number(trace.threshold);
  text += "\nkeep_fraction " + Number(trace.keepFraction);
  text += "\nmargin " + Number(trace.margin);
  text += "\nrounds " + std::to_string(trace.thresholds.size()) + "\n";
  for (std::size_t t = 0; t < trace.thresholds.size(); ++t) {
    text += std::to_string(t + 1) + " " + Number(trace.thresholds[t]) + "\n";
  }
  return text;
}

Status ParseRejectionTrace(std::string_view text, std::string_view name, RejectionTrace& trace) {
  std::vector<std::string_view> lines;
  if (Status split = SplitLines(text, name, lines); !split.ok()) return split;
  Reader reader{name, lines};
  if (lines.empty() || lines[0] != kMagic) {
    return reader.Fail(0, "not a rejection trace (expected '" + std::string(kMagic) + "')");
  }
  reader.next = 1;
  RejectionTrace read;
  std::string training;
  int rounds = 0;
  for (Status step :
       {reader.Text("model", read.model), reader.Text("calibration_set", read.calibrationSet),
        reader.Text("training_positives", training), reader.Count("positives", read.positives),
        reader.Count("reaching", read.reaching), reader.Count("kept", read.kept),
        reader.Real("threshold", read.threshold), reader.Real("keep_fraction", read.keepFraction),
        reader.Real("margin", read.margin), reader.Count("rounds", rounds)}) {
    if (!step.ok()) return step;
  }
  if (training != "yes" && training != "no") {
    return reader.Fail(3, "'training_positives' is neither yes nor no");
  }
  read.trainingPositives = training == "yes";
  if (rounds < 1) return reader.Fail(reader.next - 1, "a trace has at least one round");
  if (lines.size() != reader.next + rounds) {
    return reader.Fail(std::min(lines.size(), reader.next + rounds),
                       "expected " + std::to_string(rounds) + " round lines, found " +
                           std::to_string(lines.size() - reader.next));
  }
  for (int t = 0; t < rounds; ++t) {
    const std::size_t at = reader.next + t;
    const std::string_view line = lines[at];
    const std::string expected = std::to_string(t + 1) + " ";
    double theta = 0.0;
    if (!line.starts_with(expected) || !ParseDouble(line.substr(expected.size()), theta)) {
      return reader.Fail(at, "expected '" + expected + "THETA' with a finite THETA");
    }
    read.thresholds.push_back(theta);
  }
  trace = std::move(read);
  return {};
}

Status ReadRejectionTrace(const std::filesystem::path& path, RejectionTrace& trace) {
  std::string bytes;
  if (Status read = ReadWholeFile(path, kRejectionTraceCap, bytes); !read.ok()) return read;
  return ParseRejectionTrace(bytes, path.string(), trace);
}

}  // namespace trainer
