#include "python/loaded_model.h"

#include <utility>

namespace trainer::python {

LoadedModel::LoadedModel(std::string directory, Model model)
    : directory_(std::move(directory)), model_(std::move(model)), plan_(PlanModel(model_)) {}

LoadedModel::Lease::Lease(LoadedModel& owner) : owner_(owner) {
  {
    const std::lock_guard<std::mutex> lock(owner_.mutex_);
    if (!owner_.idle_.empty()) {
      scratch_ = std::move(owner_.idle_.back());
      owner_.idle_.pop_back();
    }
  }
  if (!scratch_) scratch_ = std::make_unique<WindowScoringScratch>();
}

LoadedModel::Lease::~Lease() {
  const std::lock_guard<std::mutex> lock(owner_.mutex_);
  owner_.idle_.push_back(std::move(scratch_));
}

}  // namespace trainer::python
