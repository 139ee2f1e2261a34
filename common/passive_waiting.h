// Threads that wait without spinning, for the tools (not the trainer, which
// takes nothing from outside). The OpenMP runtime spins for a while at every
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

}  // namespace trainer
