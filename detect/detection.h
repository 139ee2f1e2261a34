// What a detector reports: an axis-aligned box in scene pixels and its score.
#pragma once

#include "imaging/box.h"

namespace trainer {

struct Detection {
  Box box;
  double score = 0;
};

}  // namespace trainer
