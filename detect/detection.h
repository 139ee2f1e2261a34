// What a detector reports: an axis-aligned box in scene pixels, its score, and
// the scale of the window it was found as.
#pragma once

#include "imaging/box.h"

namespace trainer {

struct Detection {
  Box box;
  double score = 0;
  double scale = 1.0;  // the factor the scene was resampled by
};

}  // namespace trainer
