// Rejection traces for the module: read from a file as detect --reject reads
// them, or calibrated on positive windows in an array as calibrate_rejection
// calibrates them on files, and handed to detection as detect takes them.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "detect/rejection_trace.h"
#include "python/loaded_model.h"

namespace trainer::python {

namespace py = pybind11;

struct LoadedTrace {
  RejectionTrace trace;
  std::string name;  // the file read, or "trace" for a calibrated one
};

// Raises windowboost.Error with detect's message for a file that is not a trace.
std::shared_ptr<LoadedTrace> LoadTrace(const std::string& path);

// Stages the model's scores of the positives (an array as Model.score takes
// it) and calibrates on them as calibrate_rejection does on the same windows
// as files, the trace recording the model's directory and "array" as its set.
// Raises ValueError for a threshold, keep or margin calibrate_rejection
// refuses, windowboost.Error when no positive reaches the threshold.
std::shared_ptr<LoadedTrace> CalibrateTrace(const LoadedModel& model, py::handle positives,
                                            double threshold, double keep, double margin,
                                            int threads);

// The thresholds of `trace` (a path, or a LoadedTrace) for the model, empty for
// None. Raises windowboost.Error, as detect does, when the trace has another
// number of rounds than the model.
std::vector<double> RejectionThresholds(py::handle trace, const LoadedModel& model);

}  // namespace trainer::python
