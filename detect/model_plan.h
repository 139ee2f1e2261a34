// What a model reads of a window, found once per model: its distinct features,
// the two blocks of each, the block sides they use, and for every round the
// slot of its feature and the confidence of each of its table's bins.
#pragma once

#include <array>
#include <vector>

#include "common/constants.h"
#include "features/block_layout.h"
#include "model/model_files.h"

namespace trainer {

struct PlannedFeature {
  int feature;  // index in the full feature vector
  Block a;      // the pair's first block (lower block index)
  Block b;
};

struct ModelPlan {
  std::vector<PlannedFeature> features;  // distinct, in ascending feature index
  std::vector<int> roundFeature;         // round r's slot in features
  // Round r's confidence of each bin, the values WindowScorer adds.
  std::vector<std::array<double, kFeatureBins>> confidences;
  std::vector<int> sides;  // the block sides the features use, ascending
};

// Precondition: model.features.size() == model.tables.size() >= 1, indices valid.
ModelPlan PlanModel(const Model& model);

}  // namespace trainer
