// The training report: one self-contained HTML page (inline CSS and SVG, no
// script, nothing fetched) showing the rates and overlap per round, held-out
// curves when given, the first selected features with their look-up tables,
// and how often each block was chosen.
#pragma once

#include <string>
#include <vector>

#include "model/model_files.h"
#include "report/console_log.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

struct ReportInputs {
  std::string workDir;                // shown as the page's subject
  Model model;                        // features, tables and overlaps of every round
  std::vector<RoundReport> training;  // from the console log; may be empty
  std::vector<RoundRates> heldOut;    // from the scorer; may be empty
  int featureDrawings;                // how many rounds to draw, from the first
};

// Curves: the overlap; true- and false-positive rate of training and of the
// held-out set where present; the held-out AUC where present.
std::string ReportPage(const ReportInputs& inputs);

}  // namespace trainer
