#include "common/passive_waiting.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace trainer {

void WaitPassively(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) {
    return;
  }
  // Set before the attempt, so that a program started again returns here at once.
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
}

void AlwaysWaitPassively(char** argv) {
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  if (policy != nullptr && std::strcmp(policy, "passive") == 0 &&
      std::getenv("GOMP_SPINCOUNT") == nullptr) {
    return;
  }
  // Set before the attempt, so that the program started again returns at once.
  if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0 || unsetenv("GOMP_SPINCOUNT") != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace trainer
