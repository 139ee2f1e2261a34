// The training report: one self-contained HTML page (inline CSS and SVG, no
// script, nothing fetched) showing the rates and overlap per round, held-out
// curves when given, the first selected features with their look-up tables,
// and how often each block was chosen.
#pragma once

#include <string>
#include <vector>

#include "model/model_files.h"
#include "report/console_log.h"
#include "report/window_scores.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

struct ReportInputs {
  std::string workDir;  // shown as the page's subject
  // What the page is about, as rows of a table: the data, the build, when.
  std::vector<std::pair<std::string, std::string>> context;
  Model model;                        // features, tables and overlaps of every round
  std::vector<RoundReport> training;  // from the console log; may be empty
  std::vector<RoundRates> heldOut;    // from the scorer; may be empty
  int featureDrawings;                // how many rounds to draw, from the first
  // The final model's score of every window, from score_model --scores; may be empty.
  std::vector<ScoredWindow> trainingScores;
  std::vector<ScoredWindow> heldOutScores;
};

// Curves: the overlap; true- and false-positive rate of training and of the
// held-out set where present; the held-out AUC where present. Of the final
// model, for each set whose window scores are given: the ROC and
// precision-recall curves, the score histogram per class, the confusion counts
// at threshold 0 and the worst-scored windows.
std::string ReportPage(const ReportInputs& inputs);

}  // namespace trainer
