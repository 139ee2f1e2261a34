// The CPUs the program may run on, and one thread of every OpenMP team on each.
//
// The set is the process's CPU affinity as it was when the program started, before
// the OpenMP runtime pinned anything (with OMP_PROC_BIND or OMP_PLACES set, it
// pins the initial thread to one place before main runs).
#pragma once

namespace trainer {

// How many CPUs the set holds: the number of threads the program runs.
int AvailableCpuCount();

// Binds the calling thread, thread k of the current OpenMP team, to the k-th CPU
// of the set in ascending order: a team runs on distinct CPUs, one thread each,
// packed from the first, whatever OMP_PROC_BIND, OMP_PLACES or OMP_NUM_THREADS
// say. Every parallel region calls it first; after the first time in a thread it
// costs a comparison. A team larger than the set (a tool asked for more threads)
// wraps around: thread k shares the CPU of thread k - AvailableCpuCount().
// Precondition: called inside an OpenMP team.
void PlaceThisThread();

}  // namespace trainer
