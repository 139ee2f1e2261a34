// Threads that wait without spinning. The OpenMP runtime spins for a while at every
// barrier and between parallel regions by default; on a machine whose CPUs are
// all busy those spins take the time the working threads need, and more threads
// then run slower than one. The runtime reads its wait policy once, from the
// environment, when it loads, before main: no call made later can change it.
#pragma once

namespace trainer {

// When the environment sets neither OMP_WAIT_POLICY nor GOMP_SPINCOUNT, starts
// the program again in place (the same executable, arguments and descriptors)
// with OMP_WAIT_POLICY=passive added; a policy the user set is kept. Returns
// when the policy is set, or when the program cannot be started again (it then
// runs on as it is). Call it first in main, before anything is read or written.
void WaitPassively(char** argv);

// For the trainer, whose waits depend on nothing outside it: unless the
// environment holds exactly OMP_WAIT_POLICY=passive and no GOMP_SPINCOUNT,
// starts the program again in place with that set and GOMP_SPINCOUNT removed,
// whatever policy the environment named. Returns when the policy is set, or when
// the program cannot be started again. Call it first in main.
void AlwaysWaitPassively(char** argv);

}  // namespace trainer
