#include "detect/model_plan.h"

#include <algorithm>

#include "features/feature_pair.h"
#include "model/bin_confidence.h"

namespace trainer {

ModelPlan PlanModel(const Model& model) {
  ModelPlan plan;
  std::vector<std::int32_t> distinct = model.features;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (const std::int32_t feature : distinct) {
    const BlockPair pair = FeatureBlocks(feature);
    plan.features.push_back({feature, BlockAt(pair.a), BlockAt(pair.b)});
    plan.sides.push_back(plan.features.back().a.side);
    plan.sides.push_back(plan.features.back().b.side);
  }
  std::sort(plan.sides.begin(), plan.sides.end());
  plan.sides.erase(std::unique(plan.sides.begin(), plan.sides.end()), plan.sides.end());
  for (std::size_t r = 0; r < model.features.size(); ++r) {
    const auto slot = std::lower_bound(distinct.begin(), distinct.end(), model.features[r]);
    plan.roundFeature.push_back(static_cast<int>(slot - distinct.begin()));
    std::array<double, kFeatureBins>& confidence = plan.confidences.emplace_back();
    for (int b = 0; b < kFeatureBins; ++b) confidence[b] = BinConfidence(model.tables[r].bins[b]);
  }
  return plan;
}

}  // namespace trainer
