// Detection rates and the area under the ROC curve of a scored sample set,
// whose scores list the positives first. Precondition: no score is NaN.
#pragma once

#include <span>

namespace trainer {

struct Rates {
  double truePositive;   // detected positives / positives (NaN without positives)
  double falsePositive;  // detected negatives / negatives (NaN without negatives)
};

// A window is detected when its score is at least 0, as in training.
Rates RatesAtZero(std::span<const double> scores, int positiveCount);

// The chance that a positive outscores a negative, a tie counting half; NaN when
// a class is empty. Computed from exact integer pair counts.
double AreaUnderRoc(std::span<const double> scores, int positiveCount);

}  // namespace trainer
