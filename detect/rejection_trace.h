// The rejection trace: for every round t of a model, the least partial score
// theta_t that a window must keep, S_t = h_1 + ... + h_t >= theta_t, to go on to
// the next round. It is calibrated on positive windows scored round by round:
// of the n positives whose full score reaches the detection threshold, the
// k = ceil(q n) with the highest full scores are kept (ties by the set's order,
// earlier first), and theta_t is the least S_t over the kept ones, less a
// margin (0 unless asked for: it trades speed for the windows that lie off the
// calibration windows' alignment in a scene). The trace
// records how it was made, and is a small text file of its own (the format is
// in docs/detector.md#the-rejection-trace).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace trainer {

struct RejectionTrace {
  std::vector<double> thresholds;  // theta_t at index t - 1, one per round
  // How it was calibrated.
  std::string model;               // the model's working directory, as given
  std::string calibrationSet;      // the positives' directories, as given
  bool trainingPositives = false;  // calibrated on the model's own training positives
  int positives = 0;               // positive windows scored
  int reaching = 0;                // n: those whose full score reaches the threshold
  int kept = 0;                    // k
  double threshold = 0.0;
  double keepFraction = 1.0;  // q
  double margin = 0.0;        // taken off every theta_t
};

// Fills trace.thresholds and the counts from staged scores, row w holding
// positive w's scores after rounds 1 .. rounds. Fails when no positive
// reaches the threshold. Precondition: staged.size() == positives * rounds,
// rounds >= 1, 0 < keepFraction <= 1, margin >= 0.
Status CalibrateRejectionTrace(const std::vector<double>& staged, int positives, int rounds,
                               double threshold, double keepFraction, double margin,
                               RejectionTrace& trace);

// The file's text; every number reads back to the same double.
std::string FormatRejectionTrace(const RejectionTrace& trace);

// A failure names `name`, the line and what is wrong.
Status ParseRejectionTrace(std::string_view text, std::string_view name, RejectionTrace& trace);

Status ReadRejectionTrace(const std::filesystem::path& path, RejectionTrace& trace);

}  // namespace trainer
