// The trainer with its sizes and paths chosen when it runs:
//   runtime_trainer --samples ROOT --work DIR [--positives N] [--negatives N]
//                   [--rounds N] [--threads N] [--overwrite] [--cp932]
// The same training run as `trainer` (its model files are byte for byte those
// of a trainer built with these sizes on these files), with a console for a
// person and no pause.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "command_line/command_line.h"
#include "common/console.h"
#include "common/cpu_count.h"
#include "common/passive_waiting.h"
#include "common/status.h"
#include "driver/console_encoding.h"
#include "driver/progress_console.h"
#include "driver/run_guard.h"
#include "driver/runtime_run.h"

namespace trainer {

namespace {

constexpr char kDescription[] =
    "Trains the boosted classifier on the sample files under ROOT (BoostingData/posDat_64x128/\n"
    "and negDat_64x128/, f_0000000.dat, f_0000001.dat, ...), the same training as the trainer\n"
    "program's but with the sizes and paths given here, and writes its model under DIR:\n"
    "DIR/OUTPUT/boost.dat, DIR/OUTPUT/EvaluatedValue.dat and DIR/.OUTPUT/LUT/f_%07d.dat, one\n"
    "per round. DIR, DIR/OUTPUT and DIR/.OUTPUT/LUT are created when missing. The console is\n"
    "UTF-8; on a terminal a progress line is updated in place.\n";

// More threads than any machine this runs on has CPUs.
constexpr int kMaxThreads = 4096;

struct Options {
  RunOptions run;
  bool cp932 = false;
};

// Returns nothing with `options` filled, otherwise the exit status to stop with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, "runtime_trainer");
  app.option_defaults()->always_capture_default();
  RunOptions& run = options.run;
  std::string root;
  std::string work;
  app.add_option("--samples", root, "the sample root, holding BoostingData/")
      ->type_name("ROOT")
      ->required();
  app.add_option("--work", work, "the working directory, where the model files go")
      ->type_name("DIR")
      ->required();
  const unsigned long long maxCount = kMaxNumberedFiles - 1;
  app.add_option("--positives", run.positives,
                 "positive samples, the first N files (0: all the files in sequence)")
      ->type_name("N")
      ->check(WholeNumber(0, maxCount));
  app.add_option("--negatives", run.negatives, "negative samples, the same way")
      ->type_name("N")
      ->check(WholeNumber(0, maxCount));
  app.add_option("--rounds", run.rounds, "boosting rounds")
      ->type_name("N")
      ->check(WholeNumber(1, maxCount));
  run.threads = AvailableCpuCount();
  app.add_option("--threads", run.threads, "worker threads (default: the available CPUs)")
      ->type_name("N")
      ->check(WholeNumber(1, kMaxThreads));
  app.add_flag("--overwrite", run.overwrite,
               "use a working directory whose OUTPUT/ or .OUTPUT/LUT/ holds files, replacing "
               "the model files there (otherwise it is refused)");
  app.add_flag("--cp932", options.cp932,
               "write the console in CP932 (Shift_JIS), as the trainer does, instead of UTF-8");
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  run.sampleRoot = root;
  run.workDir = work;
  if (options.cp932) {
    if (const Status available = Cp932Available(); !available.ok()) {
      return CommandLineError(app, "--cp932: " + available.message());
    }
  }
  return std::nullopt;
}

}  // namespace

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  WaitPassively(argv);
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) {
    // The run guard takes an exit it was not told of for the thread runtime's.
    ChooseExit();
    return *status;
  }
  // Only for the last line of a run that runs out of memory or threads.
  Console lastWords(STDERR_FILENO);
  GuardTheRun(lastWords);
  const RunOptions& run = options.run;
  ProgressConsole console({.fd = STDOUT_FILENO,
                           .interactive = isatty(STDOUT_FILENO) == 1,
                           .cp932 = options.cp932,
                           .sampleRoot = run.sampleRoot.string(),
                           .workDir = run.workDir.string(),
                           .positivesGiven = run.positives > 0,
                           .negativesGiven = run.negatives > 0,
                           .threads = run.threads});
  const Status trained = RunTraining(run, console);
  console.EndProgress();
  if (!trained.ok()) std::fprintf(stderr, "runtime_trainer: %s\n", trained.message().c_str());
  if (console.writeError() != 0) {
    std::fprintf(stderr, "runtime_trainer: cannot write standard output: %s\n",
                 SystemErrorText(console.writeError()).c_str());
  }
  ChooseExit();
  return trained.ok() && console.writeError() == 0 ? 0 : 1;
}
