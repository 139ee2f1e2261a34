// Writes an HTML page of what a training run learned:
//   training_report [--model DIR] [--rounds R] [--log FILE] [--held-out FILE]
//                   [--features N] [--output FILE]
#include <cstdio>
#include <string>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/text_file.h"
#include "model/model_loader.h"
#include "report/console_log.h"
#include "report/report_page.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

static constexpr char kDescription[] =
    "Writes one self-contained HTML page about the model a training run left in DIR:\n"
    "the overlap of every round from DIR/OUTPUT/EvaluatedValue.dat, the first N\n"
    "selected features drawn on the window with their look-up tables, and how often\n"
    "each block was chosen. A model that is not whole (mixed runs, a run stopped\n"
    "part-way) is refused.\n";

// More drawings than anyone would scroll through.
static constexpr int kMaxDrawings = 100'000;

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  std::string log;
  std::string heldOut;
  int features = 12;
  std::string output;
};

// Returns -1 with `options` filled, otherwise the tool's exit status.
static int ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, "training_report");
  app.option_defaults()->always_capture_default();
  app.add_option("--model", options.model, "the training run's working directory")
      ->type_name("DIR");
  app.add_option("--rounds", options.rounds,
                 "the first R rounds of the last run (0: all of them, as many as its LUT files)")
      ->type_name("R")
      ->check(WholeNumber(0, kMaxRounds));
  app.add_option("--log", options.log,
                 "the trainer's saved console: adds its training-set rates per round")
      ->type_name("FILE");
  app.add_option("--held-out", options.heldOut,
                 "the per-round CSV of score_model --per-round: adds held-out curves")
      ->type_name("FILE");
  app.add_option("--features", options.features, "how many selected features to draw")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxDrawings));
  app.add_option("--output", options.output, "the page to write (default: DIR/report.html)")
      ->type_name("FILE");
  if (const int status = ParseCommandLine(app, argc, argv); status >= 0) return status;
  if (options.output.empty()) options.output = options.model + "/report.html";
  return -1;
}

static std::string LoadInputs(const Options& options, ReportInputs& inputs) {
  inputs.workDir = options.model;
  inputs.featureDrawings = options.features;
  std::string error = LoadModel(options.model, options.rounds, inputs.model);
  if (!error.empty()) return error;
  std::string text;
  if (!options.log.empty()) {
    error = ReadTextFile(options.log, text);
    if (!error.empty()) return error;
    inputs.training = ParseRoundReports(text);
    if (inputs.training.empty()) return options.log + " holds no round report";
  }
  if (!options.heldOut.empty()) {
    error = ReadTextFile(options.heldOut, text);
    if (error.empty()) error = ParseRoundRates(text, options.heldOut, inputs.heldOut);
  }
  return error;
}

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;
  std::string error;
  ReportInputs inputs;
  error = LoadInputs(options, inputs);
  if (!error.empty()) {
    std::fprintf(stderr, "training_report: %s\n", error.c_str());
    return 1;
  }
  // A failed write leaves an earlier page at the path as it was.
  error = WriteFileAtomically(options.output, ReportPage(inputs));
  if (!error.empty()) {
    std::fprintf(stderr, "training_report: %s\n", error.c_str());
    return 1;
  }
  std::printf("training_report: wrote %s (%d rounds%s%s)\n", options.output.c_str(),
              static_cast<int>(inputs.model.features.size()),
              inputs.training.empty() ? "" : ", training rates",
              inputs.heldOut.empty() ? "" : ", held-out rates");
  return 0;
}
