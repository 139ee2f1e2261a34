// The threaded tools wait without spinning unless the user chose otherwise: the
// thread runtime reads its policy once, as it loads, so a tool that finds none
// set starts again with the passive one, and one the user set is kept. The
// runtime's own account of its settings (OMP_DISPLAY_ENV) shows which it ran with.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace trainer {

namespace {

struct Tool {
  const char* name;
  const char* path;
};

// Runs `path --help` with the environment changes given and returns the spin
// counts and wait policies the runtime displayed, in order, one per start.
std::vector<std::string> DisplayedSettings(const Tool& tool, const std::string& environment) {
  const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DISPLAY_ENV=verbose " +
                              environment + " '" + tool.path + "' --help 2>&1 > /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {"popen failed"};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  pclose(pipe);
  std::vector<std::string> settings;
  const std::regex setting("(OMP_WAIT_POLICY|GOMP_SPINCOUNT) = '([^']*)'");
  for (std::sregex_iterator m(text.begin(), text.end(), setting), end; m != end; ++m) {
    settings.push_back((*m)[1].str() + "=" + (*m)[2].str());
  }
  return settings;
}

class Waiting : public ::testing::TestWithParam<Tool> {};

TEST_P(Waiting, IsPassiveUnlessTheUserSetAPolicy) {
  const std::vector<std::string> unset = DisplayedSettings(GetParam(), "");
  // The first start with the runtime's default, then the one that runs, passive.
  ASSERT_EQ(unset.size(), 4u);
  EXPECT_EQ(unset[3], "GOMP_SPINCOUNT=0");
  EXPECT_EQ(DisplayedSettings(GetParam(), "OMP_WAIT_POLICY=active"),
            (std::vector<std::string>{"OMP_WAIT_POLICY=ACTIVE", "GOMP_SPINCOUNT=30000000000"}));
  EXPECT_EQ(DisplayedSettings(GetParam(), "GOMP_SPINCOUNT=1000"),
            (std::vector<std::string>{"OMP_WAIT_POLICY=PASSIVE", "GOMP_SPINCOUNT=1000"}));
}

INSTANTIATE_TEST_SUITE_P(ThreadedTools, Waiting,
                         ::testing::Values(Tool{"detect", DETECT}, Tool{"score_model", SCORE_MODEL},
                                           Tool{"calibrate_rejection", CALIBRATE_REJECTION},
                                           Tool{"runtime_trainer", RUNTIME_TRAINER},
                                           Tool{"make_samples", MAKE_SAMPLES},
                                           Tool{"mine_negatives", MINE_NEGATIVES}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace trainer
