// The one shape in which a stage offers its interchangeable kernels. Every kernel
// of a stage gives the same bits for the same input; they differ only in speed.
// A stage lists them from the reference (plain C++, runs everywhere) to the
// fastest, tests and benchmarks run every entry side by side, and the stage's
// own entry point runs the last one that this CPU can run, or the reference
// when the environment says TRAINER_KERNELS=reference.
#pragma once

#include <span>

namespace trainer {

template <typename Function>
struct Kernel {
  // "reference", or "fast" (with the instruction set it needs: "fast_avx2").
  const char* name;
  Function* run;
  // Whether this CPU has the instructions the kernel needs.
  bool runsHere;
};

// Whether TRAINER_KERNELS is "reference" (any other value, or none, chooses the
// fastest); read once, at the first call, so that every stage of a process agrees.
bool ReferenceKernelsForced();

// Precondition: kernels is ordered from the reference to the fastest and its
// first entry runs everywhere.
template <typename Function>
const Kernel<Function>& FastestKernel(std::span<const Kernel<Function>> kernels) {
  if (ReferenceKernelsForced()) return kernels.front();
  for (auto k = kernels.rbegin(); k != kernels.rend(); ++k) {
    if (k->runsHere) return *k;
  }
  return kernels.front();
}

}  // namespace trainer
