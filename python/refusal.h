// What the libraries refuse, as the programs refuse it, raised in Python as
// windowboost.Error with the programs' message.
#pragma once

#include <stdexcept>

#include "common/status.h"

namespace trainer::python {

class Refusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline void ThrowIfFailed(const Status& status) {
  if (!status.ok()) throw Refusal(status.message());
}

}  // namespace trainer::python
