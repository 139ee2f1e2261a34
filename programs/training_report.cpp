// Writes an HTML page of what a training run learned:
//   training_report [--model DIR] [--rounds R] [--log FILE] [--held-out FILE]
//                   [--features N] [--output FILE]
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/whole_read.h"
#include "model/model_loader.h"
#include "report/console_log.h"
#include "report/report_page.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

namespace {

constexpr char kDescription[] =
    "Writes one self-contained HTML page about the model a training run left in DIR:\n"
    "the overlap of every round from DIR/OUTPUT/EvaluatedValue.dat, the first N\n"
    "selected features drawn on the window with their look-up tables, and how often\n"
    "each block was chosen. A model that is not whole (mixed runs, a run stopped\n"
    "part-way) is refused.\n";

// More drawings than anyone would scroll through.
constexpr int kMaxDrawings = 100'000;

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  std::string log;
  std::string heldOut;
  int features = 12;
  std::string output;
};

// Returns nothing with `options` filled, otherwise the exit status to stop with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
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
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  if (options.output.empty()) options.output = options.model + "/report.html";
  return std::nullopt;
}

// Fails, naming both, when the page would replace a model file, the log or the CSV.
Status CheckOutputIsNotAnInput(const Options& options) {
  std::vector<std::filesystem::path> inputs = ModelFilePaths(options.model);
  if (!options.log.empty()) inputs.push_back(options.log);
  if (!options.heldOut.empty()) inputs.push_back(options.heldOut);
  return RefuseOutputsOverInputs(inputs, {options.output});
}

Status LoadInputs(const Options& options, ReportInputs& inputs) {
  if (Status checked = CheckOutputIsNotAnInput(options); !checked.ok()) return checked;
  inputs.workDir = options.model;
  inputs.featureDrawings = options.features;
  if (Status loaded = LoadModel(options.model, options.rounds, inputs.model); !loaded.ok()) {
    return loaded;
  }
  std::string text;
  if (!options.log.empty()) {
    if (Status read = ReadWholeFile(options.log, text); !read.ok()) return read;
    inputs.training = ParseRoundReports(text);
    if (inputs.training.empty()) return Status::Failure(options.log + " holds no round report");
  }
  if (!options.heldOut.empty()) {
    Status read = ReadWholeFile(options.heldOut, text);
    if (read.ok()) read = ParseRoundRates(text, options.heldOut, inputs.heldOut);
    return read;
  }
  return {};
}

}  // namespace

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  CheckStandardOutput("training_report");
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  ReportInputs inputs;
  Status status = LoadInputs(options, inputs);
  // A failed write leaves an earlier page at the path as it was.
  if (status.ok()) status = WriteFileAtomically(options.output, ReportPage(inputs));
  if (!status.ok()) {
    std::fprintf(stderr, "training_report: %s\n", status.message().c_str());
    return 1;
  }
  PrintStandardOutput("training_report: wrote %s (%d rounds%s%s)\n", options.output.c_str(),
                      static_cast<int>(inputs.model.features.size()),
                      inputs.training.empty() ? "" : ", training rates",
                      inputs.heldOut.empty() ? "" : ", held-out rates");
  return 0;
}
