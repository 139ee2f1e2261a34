#include "python/training.h"

#include <optional>
#include <utility>

#include "driver/runtime_run.h"
#include "model/model_loader.h"
#include "python/refusal.h"
#include "python/window_samples.h"

namespace trainer::python {

namespace {

// Hands each round's rates to Python and stops the run at the first exception
// there, which the caller raises once the run is over. Its calls come from the
// thread that runs the training, which holds no GIL.
class PythonObserver : public RunObserver {
 public:
  explicit PythonObserver(const py::object& progress) : progress_(progress) {}

  bool RoundDone(int round, double truePositiveRate, double falsePositiveRate) override {
    const py::gil_scoped_acquire locked;
    try {
      if (!progress_.is_none()) progress_(round + 1, truePositiveRate, falsePositiveRate);
      // Ctrl-C comes here as KeyboardInterrupt, from Python's own handler.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    } catch (py::error_already_set& error) {
      raised_.emplace(std::move(error));
      return false;
    }
    return true;
  }

  // Raises what stopped the run. Needs the GIL.
  void RaiseIfStopped() {
    if (raised_) {
      py::error_already_set error = std::move(*raised_);
      raised_.reset();
      throw error;
    }
  }

 private:
  const py::object& progress_;
  std::optional<py::error_already_set> raised_;
};

int WindowCount(const LabelArray& windows, const char* what) {
  const py::ssize_t count = windows.array.shape(0);
  if (count < 1 || count >= kMaxNumberedFiles) {
    throw py::value_error(std::string(what) + " must hold 1 ... " +
                          std::to_string(kMaxNumberedFiles - 1) + " windows, not " +
                          std::to_string(count));
  }
  return static_cast<int>(count);
}

}  // namespace

std::shared_ptr<LoadedModel> TrainOnWindows(const WindowTraining& training) {
  const LabelArray positives = PrepareWindows(training.positives, "positives");
  const LabelArray negatives = PrepareWindows(training.negatives, "negatives");
  if (training.rounds < 1 || training.rounds >= kMaxNumberedFiles) {
    throw py::value_error("rounds must be 1 ... " + std::to_string(kMaxNumberedFiles - 1) +
                          ", not " + std::to_string(training.rounds));
  }
  const WindowSamples samples(positives, negatives);
  const RunOptions options{.sampleRoot = {},
                           .workDir = training.directory,
                           .positives = WindowCount(positives, "positives"),
                           .negatives = WindowCount(negatives, "negatives"),
                           .rounds = training.rounds,
                           .threads = training.threads,
                           .overwrite = training.overwrite,
                           .samples = &samples};
  PythonObserver observer(training.progress);
  Status trained;
  Model model;
  {
    const py::gil_scoped_release unlocked;
    // Every label is checked before the run creates or writes anything.
    trained = CheckWindowLabels(positives, "positives");
    if (trained.ok()) trained = CheckWindowLabels(negatives, "negatives");
    if (trained.ok()) trained = RunTraining(options, observer);
    if (trained.ok()) trained = LoadModel(training.directory, kAllRounds, model);
  }
  observer.RaiseIfStopped();
  ThrowIfFailed(trained);
  return std::make_shared<LoadedModel>(training.directory, std::move(model));
}

}  // namespace trainer::python
