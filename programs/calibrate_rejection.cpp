// Calibrates a rejection trace for detect --reject on positive windows the
// model was not trained on:
//   calibrate_rejection [--model DIR] [--rounds R] (--set ROOT | --positives DIR ...)
//                       [--training-positives] [--threshold T] [--keep Q] [--margin M]
//                       [--output FILE] [--threads T]
// (calibrate_rejection --help lists what each option does). It reads the model
// and writes only the trace.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/cpu_count.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "detect/rejection_trace.h"
#include "model/model_loader.h"
#include "samples/sample_set.h"
#include "scoring/set_scoring.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace {

namespace fs = std::filesystem;

// Each theta_t is a minimum over the kept windows, so a kept window's partial score is at or above
// the floor after every round and the trace does not reject it. With n = 7 and q = 0.5, ceil(3.5)
// = 4 windows are kept; if their partial scores after round 1 are 0.3, -0.2, 0.1 and 0.5, theta_1
// is -0.2 before a margin is taken off.
constexpr char kDescription[] =
    "Writes a rejection trace for detect --reject: every positive window of the\n"
    "calibration set is scored round by round with the model in DIR; of the n whose\n"
    "full score reaches the threshold, the ceil(q n) with the highest full scores are\n"
    "kept (ties in the set's order), and the trace's theta_t is the least partial\n"
    "score after round t over the kept ones. Negative windows of a set are not read.\n"
    "\n"
    "Calibrate on positives the model was not trained on. Best are the people of\n"
    "annotated validation scenes as the detector's grid meets them, off centre and\n"
    "a little off scale (cut_samples DIR --truth CSV --jitter 8 --mirror SCENE...);\n"
    "positives centred on their people (make_samples DIR --positives 1024\n"
    "--negatives 0 --seed S with a seed of its own) give a tighter, faster trace\n"
    "that loses more people. The training positives, which the rounds fit, give a\n"
    "trace that rejects many unseen people; --training-positives takes them anyway,\n"
    "with a warning.\n";

// Limits what --threads accepts. The default comes from AvailableCpuCount and does not pass
// through that check.
constexpr int kMaxThreads = 4096;

// Filled in two steps: the parser stores the plain values, then ParseOptions builds set and
// setName from the directories and completes an empty outputPath. With keep = 1 and margin = 0 no
// window that reaches the threshold is dropped and the floors stay at their minimum.
struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  SampleSet set;
  std::string setName;
  bool trainingPositives = false;
  double threshold = 0.0;
  double keep = 1.0;
  double margin = 0.0;
  std::string outputPath;
  int threads = AvailableCpuCount();
};

// The build's own training positives: what the trainer of this build reads.
fs::path TrainingPositives() {
  // The root is a macro fixed at build time, so --model has no influence on which directory counts
  // as the training positives.
  return fs::path(TRAINER_SAMPLE_ROOT) / "BoostingData" / "posDat_64x128";
}

// Compares what the paths refer to, not their spelling, so a relative path or a symbolic link to
// the same directory still matches. A path that cannot be looked up sets error and counts as
// different instead of throwing.
bool SameDirectory(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Returns an exit status when the program has to stop, and nullopt when it can go on. The options
// are complete only in the second case, because the sample set is gathered after the parse.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, "calibrate_rejection");
  app.option_defaults()->always_capture_default();
  const CLI::Validator nonNegative(
      [](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value >= 0.0) return {};
        return "needs a finite number of at least 0, not '" + text + "'";
      },
      "", "number");
  // Zero is left out because ceil(q n) would then keep no window and there would be no minimum to
  // take as a floor.
  const CLI::Validator fraction(
      [](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value > 0.0 && value <= 1.0) return {};
        return "needs a fraction above 0 and at most 1, not '" + text + "'";
      },
      "", "fraction");
  app.add_option("--model", options.model, "the training run's working directory")
      ->type_name("DIR");
  app.add_option("--rounds", options.rounds,
                 "the first R rounds of the last run (0: all of them); detect must use the same")
      ->type_name("R")
      ->check(WholeNumber(0, kMaxRounds));
  std::vector<std::string> roots;
  std::vector<std::string> positives;
  // A vector option would otherwise also swallow the words after its first value; with
  // allow_extra_args(false) one --set takes one ROOT and is repeated for more.
  app.add_option("--set", roots, "ROOT/BoostingData/posDat_64x128/, laid out like the training set")
      ->type_name("ROOT")
      ->default_str("")
      ->allow_extra_args(false);
  app.add_option("--positives", positives,
                 "a directory of positive windows f_0000000.dat, f_0000001.dat, ...")
      ->type_name("DIR")
      ->default_str("")
      ->allow_extra_args(false);
  app.add_flag("--training-positives", options.trainingPositives,
               "calibrate on this build's training positives (optimistic: see above)");
  app.add_option("--threshold", options.threshold,
                 "the detection threshold whose positives the trace keeps")
      ->type_name("T")
      ->check(FiniteNumber());
  app.add_option("--keep", options.keep, "q: the fraction of those positives the trace keeps")
      ->type_name("Q")
      ->check(fraction);
  app.add_option("--margin", options.margin,
                 "taken off every round's floor: fewer people lost, more windows scored longer")
      ->type_name("M")
      ->check(nonNegative);
  app.add_option("--output", options.outputPath, "the trace (default: DIR/rejection_trace.txt)")
      ->type_name("FILE");
  app.add_option("--threads", options.threads, "worker threads (default: the available CPUs)")
      ->type_name("T")
      ->check(WholeNumber(1, kMaxThreads));
  AddInputCaps(app, {kModelFileCap, kLookupTableFileCap, kSampleFileCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  // Roots from --set come first, then the --positives directories, however they were mixed on the
  // command line. The order can affect the trace, since windows with equal full scores are kept in
  // the set's order.
  std::vector<fs::path> directories;
  for (const std::string& root : roots) {
    directories.push_back(fs::path(root) / "BoostingData" / "posDat_64x128");
  }
  for (const std::string& directory : positives) directories.push_back(directory);
  // Mixing the training positives with other directories is refused, so the trainingPositives mark
  // stored in the trace describes the whole calibration set.
  if (options.trainingPositives) {
    if (!directories.empty()) {
      return CommandLineError(app, "--training-positives takes no --set or --positives");
    }
    directories.push_back(TrainingPositives());
  } else if (directories.empty()) {
    return CommandLineError(app, "no calibration set; give --set or --positives");
  }
  for (const fs::path& directory : directories) {
    // Catches the training directory when it arrives through --set or --positives, where it would
    // be used without the warning and the mark in the trace. With --training-positives the test
    // must be skipped, or the directory added above would be refused.
    if (!options.trainingPositives && SameDirectory(directory, TrainingPositives())) {
      return CommandLineError(app, directory.string() +
                                       " holds the training positives; give --training-positives "
                                       "to calibrate on them anyway");
    }
    if (Status added = AddSampleDirectory(directory, true, options.set); !added.ok()) {
      return CommandLineError(app, added.message());
    }
    options.setName += (options.setName.empty() ? "" : " ") + directory.string();
  }
  // Tested on the whole set after the loop, so a directory that adds no window is not refused here
  // as long as another one supplies some.
  if (options.set.positives.empty()) {
    return CommandLineError(app, "no positive window found in " + options.setName);
  }
  // Depends on --model and so has to wait for the parse: the model directory runs/a gives
  // runs/a/rejection_trace.txt.
  if (options.outputPath.empty()) {
    options.outputPath = (fs::path(options.model) / "rejection_trace.txt").string();
  }
  return std::nullopt;
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  // Comes before loading and scoring, so an output path that names a model file is refused before
  // the long work starts and before the write at the end could replace that file.
  if (const Status apart =
          RefuseOutputsOverInputs(ModelFilePaths(options.model), {options.outputPath});
      !apart.ok()) {
    std::fprintf(stderr, "calibrate_rejection: %s\n", apart.message().c_str());
    return 1;
  }
  Model model;
  if (const Status loaded = LoadModel(options.model, options.rounds, model, options.threads);
      !loaded.ok()) {
    std::fprintf(stderr, "calibrate_rejection: %s\n", loaded.message().c_str());
    return 1;
  }
  if (options.trainingPositives) {
    std::fprintf(stderr,
                 "calibrate_rejection: warning: calibrating on the training positives, which "
                 "the model fits: the trace will reject people the model has not seen\n");
  }
  const WindowScorer scorer(model);
  SetScores scores;
  if (const Status scored = ScoreSampleSet(options.set, scorer, true, options.threads, scores);
      !scored.ok()) {
    std::fprintf(stderr, "calibrate_rejection: %s\n", scored.message().c_str());
    return 1;
  }
  // The origin of the trace is recorded here; the floors and the counts printed at the end come
  // from CalibrateRejectionTrace.
  RejectionTrace trace;
  trace.model = options.model;
  trace.calibrationSet = options.setName;
  trace.trainingPositives = options.trainingPositives;
  // The round count is taken from the scorer and not from options.rounds, which may stand for "all
  // rounds" instead of giving their number.
  if (const Status calibrated =
          CalibrateRejectionTrace(scores.staged, scores.positiveCount, scorer.rounds(),
                                  options.threshold, options.keep, options.margin, trace);
      !calibrated.ok()) {
    std::fprintf(stderr, "calibrate_rejection: %s: %s\n", options.setName.c_str(),
                 calibrated.message().c_str());
    return 1;
  }
  // The trace is formatted and written only after calibration succeeded, so a failure in an
  // earlier step leaves an existing trace at this path as it was.
  if (const Status written = WriteFileAtomically(options.outputPath, FormatRejectionTrace(trace));
      !written.ok()) {
    std::fprintf(stderr, "calibrate_rejection: %s\n", written.message().c_str());
    return 1;
  }
  PrintStandardOutput(
      "trace of %d rounds: %d positives, %d reach %g, %d kept (q = %g), written to %s\n",
      scorer.rounds(), trace.positives, trace.reaching, trace.threshold, trace.kept,
      trace.keepFraction, options.outputPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("calibrate_rejection", trainer::ToolThreads::kTeams, Main, argc, argv);
}
