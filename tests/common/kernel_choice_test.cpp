// Every stage's choice of kernel under TRAINER_KERNELS. The variable is read
// once per process, so ctest runs each case as a process of its own with the
// variable set: "reference" must make every stage run its reference, and any
// other value must leave every stage on its fastest kernel that runs here.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "boost/tile_kernel.h"
#include "common/kernel_list.h"
#include "detect/rejecting_scores.h"
#include "detect/window_scores.h"
#include "features/pair_features.h"
#include "samples/sample_reader.h"

namespace trainer {

namespace {

// FastestKernel's choice and the choice it should make, for each stage.
struct Choice {
  std::string chosen;
  std::string fastestHere;
};

template <typename Function>
Choice ChoiceOf(std::span<const Kernel<Function>> kernels) {
  std::string fastestHere = kernels.front().name;
  for (const Kernel<Function>& kernel : kernels) {
    if (kernel.runsHere) fastestHere = kernel.name;
  }
  return {FastestKernel(kernels).name, fastestHere};
}

std::vector<Choice> EveryStage() {
  return {ChoiceOf(PairFeatureKernels()), ChoiceOf(TileKernels()), ChoiceOf(SampleParserKernels()),
          ChoiceOf(WindowScoringKernels()), ChoiceOf(RejectingKernels())};
}

TEST(KernelChoice, EveryStageRunsItsReference) {
  ASSERT_TRUE(ReferenceKernelsForced()) << "run with TRAINER_KERNELS=reference";
  for (const Choice& choice : EveryStage()) EXPECT_EQ(choice.chosen, "reference");
}

TEST(KernelChoice, EveryStageRunsItsFastest) {
  ASSERT_FALSE(ReferenceKernelsForced());
  for (const Choice& choice : EveryStage()) EXPECT_EQ(choice.chosen, choice.fastestHere);
}

}  // namespace

}  // namespace trainer
