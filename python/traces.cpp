#include "python/traces.h"

#include <cmath>
#include <utility>

#include "detect/window_array_scores.h"
#include "python/refusal.h"
#include "python/window_samples.h"

namespace trainer::python {

std::shared_ptr<LoadedTrace> LoadTrace(const std::string& path) {
  auto loaded = std::make_shared<LoadedTrace>();
  loaded->name = path;
  Status read;
  {
    const py::gil_scoped_release unlocked;
    read = ReadRejectionTrace(path, loaded->trace);
  }
  ThrowIfFailed(read);
  return loaded;
}

std::shared_ptr<LoadedTrace> CalibrateTrace(const LoadedModel& model, py::handle positives,
                                            double threshold, double keep, double margin,
                                            int threads) {
  if (!std::isfinite(threshold)) throw py::value_error("threshold must be a finite number");
  if (!(keep > 0.0 && keep <= 1.0)) throw py::value_error("keep must be above 0 and at most 1");
  if (!(std::isfinite(margin) && margin >= 0.0)) {
    throw py::value_error("margin must be a finite number of at least 0");
  }
  const LabelArray labels = PrepareWindows(positives, "positives");
  const auto count = static_cast<std::size_t>(labels.array.shape(0));
  const int rounds = static_cast<int>(model.plan().roundFeature.size());
  auto calibrated = std::make_shared<LoadedTrace>();
  calibrated->name = "trace";
  RejectionTrace& trace = calibrated->trace;
  trace.model = model.directory();
  trace.calibrationSet = "array";
  Status done;
  {
    const py::gil_scoped_release unlocked;
    std::vector<double> staged(count * rounds);
    done = VisitLabels(labels, [&](const auto* data) {
      return ScoreLabelWindows(model.plan(), LabelWindows{data, count}, true, threads, staged);
    });
    if (done.ok()) {
      done = CalibrateRejectionTrace(staged, static_cast<int>(count), rounds, threshold, keep,
                                     margin, trace);
    }
  }
  ThrowIfFailed(done);
  return calibrated;
}

std::vector<double> RejectionThresholds(py::handle trace, const LoadedModel& model) {
  if (trace.is_none()) return {};
  std::shared_ptr<LoadedTrace> loaded;
  if (py::isinstance<LoadedTrace>(trace)) {
    loaded = trace.cast<std::shared_ptr<LoadedTrace>>();
  } else {
    loaded = LoadTrace(py::module_::import("os").attr("fspath")(trace).cast<std::string>());
  }
  const std::size_t rounds = model.model().features.size();
  if (loaded->trace.thresholds.size() != rounds) {
    throw Refusal(loaded->name + ": the trace has " +
                  std::to_string(loaded->trace.thresholds.size()) + " rounds, the model " +
                  std::to_string(rounds));
  }
  return loaded->trace.thresholds;
}

}  // namespace trainer::python
