// A training run on label windows held in numpy arrays: the run of
// runtime_trainer (driver/runtime_run.h), its samples taken from the arrays,
// and so the model files a trainer built with these sizes writes for the same
// windows as sample files.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "python/loaded_model.h"

namespace trainer::python {

namespace py = pybind11;

struct WindowTraining {
  py::handle positives;
  py::handle negatives;
  int rounds;
  std::string directory;
  int threads;  // >= 1
  // Called as progress(round, tpr, fpr) after each round, round counting from
  // 1; None for no calls.
  py::object progress;
  bool overwrite;
};

// Checks the arrays and labels before anything is written, runs with the GIL
// released, and returns the model written. Throws TypeError or ValueError for
// the arguments, Refusal for what runtime_trainer refuses (its message), and
// what progress raised or a pending signal's exception (KeyboardInterrupt for
// Ctrl-C) after the round during which it came: the files then hold the rounds
// done. Needs the GIL.
std::shared_ptr<LoadedModel> TrainOnWindows(const WindowTraining& training);

}  // namespace trainer::python
