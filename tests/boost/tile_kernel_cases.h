// The booster's cases crossed with every tile kernel, named <case>_<kernel>. A
// kernel this build or CPU cannot run is skipped, and the skip names it.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "boost/tile_kernel.h"
#include "boost_cases.h"

namespace trainer {

inline void PrintTo(const TileKernel& kernel, std::ostream* os) {
  *os << kernel.name;
}

// Called from SetUp, so that a skipped test's body does not run.
inline void SkipUnlessRunsHere(const TileKernel& kernel) {
  if (!kernel.runsHere) GTEST_SKIP() << kernel.name << " cannot run in this build on this CPU";
}

inline auto AllTileKernels() {
  return testing::ValuesIn(TileKernels().begin(), TileKernels().end());
}

inline std::string TileKernelName(const testing::TestParamInfo<TileKernel>& info) {
  return info.param.name;
}

using CaseAndKernel = std::tuple<Case, TileKernel>;

inline std::string CaseAndKernelName(const testing::TestParamInfo<CaseAndKernel>& info) {
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

class TileKernelCaseTest : public testing::TestWithParam<CaseAndKernel> {
 protected:
  void SetUp() override {
    SkipUnlessRunsHere(kernel());
    data_ = MakeDataset(std::get<0>(GetParam()), kCaseSeed);
  }
  const TileKernel& kernel() const { return std::get<1>(GetParam()); }
  Dataset data_;
};

// A test over every kernel; the body runs only for those that run here.
class TileKernelTest : public testing::TestWithParam<TileKernel> {
 protected:
  void SetUp() override { SkipUnlessRunsHere(GetParam()); }
};

}  // namespace trainer
