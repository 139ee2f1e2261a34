#include "common/cpu_count.h"

#include <omp.h>
#include <sched.h>

namespace trainer {

namespace {

// Written by RecordStartCpus before any initialiser runs; zero-initialised and
// never dynamically initialised, so static initialisation cannot undo it.
int startCount = 0;
int startCpus[CPU_SETSIZE];  // the set's CPUs in ascending order

// The OpenMP runtime reads its settings in its own initialiser, and with a binding
// requested pins the initial thread to its first place there; after that the
// process's mask holds one place and the original set is gone. Neither does the
// runtime keep it: omp_get_num_places and omp_get_place_proc_ids describe
// OMP_PLACES, which may name a single CPU. .preinit_array functions run before the
// initialisers of every shared library, so the set is read there. (Handing the
// runtime other settings from here is not possible: the C library's own
// initialiser, which runs later, resets the environment to the one the process
// was started with, so the threads are placed by PlaceThisThread instead.)
void RecordStartCpus(int, char**, char**) {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return;
  int count = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) startCpus[count++] = cpu;
  }
  startCount = count;
}

[[gnu::section(".preinit_array"),
  gnu::used]] void (*const recordStartCpus)(int, char**, char**) = RecordStartCpus;

}  // namespace

int AvailableCpuCount() {
  if (startCount > 0) return startCount;
  // Without the start-up record (not linked into an executable) the current mask
  // is the best there is.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? count : 1;
}

void PlaceThisThread() {
  if (startCount == 0) return;
  // The runtime sets a thread's affinity only when it creates the thread (which
  // then starts with placedOn unset), so a thread once placed for its number stays
  // placed until it serves another number.
  thread_local int placedOn = -1;
  const int cpu = startCpus[omp_get_thread_num() % startCount];
  if (placedOn == cpu) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (sched_setaffinity(0, sizeof one, &one) == 0) placedOn = cpu;
}

}  // namespace trainer
