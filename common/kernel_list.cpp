#include "common/kernel_list.h"

#include <cstdlib>
#include <string_view>

namespace trainer {

bool ReferenceKernelsForced() {
  // No thread of the project changes the environment, so reading it here is safe.
  static const bool forced = [] {
    const char* value = std::getenv("TRAINER_KERNELS");
    return value != nullptr && std::string_view(value) == "reference";
  }();
  return forced;
}

}  // namespace trainer
