// Writes an HTML page of what a training run learned:
//   training_report [--model DIR] [--rounds R] [--log FILE] [--held-out FILE]
//                   [--features N] [--output FILE]
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "tools/command_line.h"
#include "tools/console_log.h"
#include "tools/model_files.h"
#include "tools/report_page.h"
#include "tools/round_rates_csv.h"
#include "tools/text_file.h"

static constexpr char kUsage[] =
    "usage: training_report [--model DIR] [--rounds R] [--log FILE] [--held-out FILE]\n"
    "                       [--features N] [--output FILE]\n"
    "\n"
    "Writes one self-contained HTML page (default DIR/report.html) about the model a\n"
    "training run left in DIR (default .): the overlap of every round from\n"
    "DIR/OUTPUT/EvaluatedValue.dat, the first N (default 12) selected features drawn\n"
    "on the window with their look-up tables, and how often each block was chosen.\n"
    "R (default 1000) is the number of rounds of the model.\n"
    "\n"
    "  --log FILE       the trainer's saved console: adds its training-set rates per round\n"
    "  --held-out FILE  the per-round CSV of score_model --per-round: adds held-out curves\n";

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  // For log and heldOut, empty means not given; an empty output is replaced at the end of
  // ParseOptions.
  std::string log;
  std::string heldOut;
  int features = 12;
  std::string output;
};

// The whole text must be a number no lower than minimum: with minimum 0, "0" passes and "-1" and
// "5x" do not. A number that is refused may already be in value, so callers return at once.
static bool ParseCount(std::string_view text, int minimum, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= minimum;
}

static std::string ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return "option " + std::string(name) + " needs a value";
    const std::string value = argv[i + 1];
    if (name == "--model") {
      options.model = value;
    } else if (name == "--rounds") {
      if (!ParseCount(value, 1, options.rounds)) return "--rounds needs a count of at least 1";
    } else if (name == "--features") {
      if (!ParseCount(value, 0, options.features)) return "--features needs a count";
    } else if (name == "--log") {
      options.log = value;
    } else if (name == "--held-out") {
      options.heldOut = value;
    } else if (name == "--output") {
      options.output = value;
    } else {
      return "unknown option " + std::string(name);
    }
  }
  // Done after the loop so that the default follows the final --model wherever it stands on the
  // command line: --model run1 gives run1/report.html.
  if (options.output.empty()) options.output = options.model + "/report.html";
  return {};
}

// Fills inputs from the model, which is required, and from the log and held-out file when they
// were named; the first error stops it and is returned. The parts not named stay empty, and main
// reads that emptiness for its closing message.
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
    // A log that was named but yields no rounds is an error, so that the page does not quietly
    // lack the requested rates.
    if (inputs.training.empty()) return options.log + " holds no round report";
  }
  if (!options.heldOut.empty()) {
    error = ReadTextFile(options.heldOut, text);
    // Parsing runs only after a successful read, otherwise its result would overwrite the read
    // error.
    if (error.empty()) error = ParseRoundRates(text, options.heldOut, inputs.heldOut);
  }
  return error;
}

int main(int argc, char** argv) {
  Options options;
  if (const int status = StartTool("training_report", kUsage, argc, argv, options, ParseOptions);
      status >= 0) {
    return status;
  }
  std::string error;
  ReportInputs inputs;
  error = LoadInputs(options, inputs);
  if (!error.empty()) {
    std::fprintf(stderr, "training_report: %s\n", error.c_str());
    return 1;
  }
  // Opened only after the inputs have loaded, since opening truncates the file: a failed load
  // leaves an earlier report as it was.
  std::ofstream out(options.output, std::ios::binary);
  out << ReportPage(inputs);
  // Closing flushes the buffer, so the test below also catches a write that fails at the end.
  out.close();
  if (!out) {
    std::fprintf(stderr, "training_report: cannot write %s\n", options.output.c_str());
    return 1;
  }
  std::printf("training_report: wrote %s (%d rounds%s%s)\n", options.output.c_str(),
              static_cast<int>(inputs.model.features.size()),
              inputs.training.empty() ? "" : ", training rates",
              inputs.heldOut.empty() ? "" : ", held-out rates");
  return 0;
}
