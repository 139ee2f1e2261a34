// The module's own common/cpu_count.h. The programs' version records the CPU
// set before the process starts, in a section that only an executable may have,
// and binds every worker to a CPU of it; a library loaded into Python has no
// such record, and pinning the threads of a host process it does not own
// would be rude. Linked into the module, these definitions keep the programs'
// out of it.
#include <sched.h>

#include <algorithm>

#include "common/cpu_count.h"

namespace trainer {

int AvailableCpuCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(CPU_COUNT(&set), 1);
}

void PlaceThisThread() {}

}  // namespace trainer
