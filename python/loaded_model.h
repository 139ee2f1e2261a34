// A model read once for the Python module: the files' rounds, what the
// detector and the window scorer need of them, and the detector's scratch,
// lent to one call at a time so that calls from several Python threads run at
// once and a thread's next scene allocates little.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "detect/model_plan.h"
#include "detect/window_scores.h"
#include "model/model_files.h"

namespace trainer::python {

class LoadedModel {
 public:
  LoadedModel(std::string directory, Model model);

  const std::string& directory() const { return directory_; }
  const Model& model() const { return model_; }
  const ModelPlan& plan() const { return plan_; }

  // Scratch for one call, taken back when the lease ends. Safe from any thread.
  class Lease {
   public:
    explicit Lease(LoadedModel& owner);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    WindowScoringScratch& scratch() { return *scratch_; }

   private:
    LoadedModel& owner_;
    std::unique_ptr<WindowScoringScratch> scratch_;
  };

 private:
  std::string directory_;
  Model model_;
  ModelPlan plan_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<WindowScoringScratch>> idle_;  // guarded by mutex_
};

}  // namespace trainer::python
