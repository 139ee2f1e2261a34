#include "common/passive_waiting.h"

#include <unistd.h>

#include <cstdlib>

namespace trainer {

void WaitPassively(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) {
    return;
  }
  // Set before the attempt, so that a program started again returns here at once.
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace trainer
