// The answer of a weak-classifier search: the feature it keeps and its criterion.
#pragma once

#include <cstdint>

namespace trainer {

struct WeakChoice {
  std::int32_t feature;
  double criterion;
};

}  // namespace trainer
