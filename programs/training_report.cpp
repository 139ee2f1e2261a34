// Writes an HTML page of what a training run learned:
//   training_report [--model DIR] [--rounds R] [--log FILE] [--held-out FILE]
//                   [--features N] [--training-scores FILE] [--held-out-scores FILE]
//                   [--output FILE]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "common/whole_read.h"
#include "model/model_layout.h"
#include "model/model_loader.h"
#include "report/console_log.h"
#include "report/html_text.h"
#include "report/report_page.h"
#include "scoring/round_rates_csv.h"

namespace trainer {

namespace {

// Collects a stored model and, when given, a console log, per-round rates and window scores into
// one ReportInputs, then writes an HTML page and a CSV with a row per round. LoadInputs must run
// first, because AddContext and RoundsCsv take their number of rounds from the loaded model.
// AddContext also fills `seconds`, which RoundsCsv indexes by round, so it has to run between the
// two. One Status runs through Main: a failure skips the remaining steps and ends in a single
// message and exit status 1.
constexpr char kDescription[] =
    "Writes one self-contained HTML page about the model a training run left in DIR:\n"
    "the overlap of every round from DIR/OUTPUT/EvaluatedValue.dat, the first N\n"
    "selected features drawn on the window with their look-up tables, and how often\n"
    "each block was chosen. A model that is not whole (mixed runs, a run stopped\n"
    "part-way) is refused. With the window scores of score_model --scores, the final\n"
    "model's ROC and precision-recall curves, score histograms, confusion counts at\n"
    "threshold 0 and worst-scored windows. Beside the page, FILE_rounds.csv (for\n"
    "report.html: report_rounds.csv) holds the figures of every round.\n";

// Eight columns, so a row built by RoundsCsv needs seven commas even where its values are missing.
constexpr char kRoundsHeader[] =
    "round,overlap,training_true_positive_rate,training_false_positive_rate,"
    "held_out_true_positive_rate,held_out_false_positive_rate,held_out_auc,seconds\n";

// More drawings than anyone would scroll through.
constexpr int kMaxDrawings = 100'000;

// An empty path means that the option was not given, and the later steps then leave that part out.
// `output` is the exception: ParseOptions replaces an empty one with a path.
struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  std::string log;
  std::string heldOut;
  std::string trainingScores;
  std::string heldOutScores;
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
  app.add_option("--training-scores", options.trainingScores,
                 "score_model --scores of the training set: adds the final model's curves on it")
      ->type_name("FILE");
  app.add_option("--held-out-scores", options.heldOutScores,
                 "score_model --scores of a held-out set: adds the final model's curves on it")
      ->type_name("FILE");
  app.add_option("--output", options.output, "the page to write (default: DIR/report.html)")
      ->type_name("FILE");
  AddInputCaps(app,
               {kModelFileCap, kLookupTableFileCap, kLogFileCap, kRatesFileCap, kScoresFileCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  // Set after the parse because it depends on --model: with `--model run1` the page becomes
  // run1/report.html.
  if (options.output.empty()) options.output = options.model + "/report.html";
  return std::nullopt;
}

// When a file was last written, as seconds of the system clock; NaN if it cannot be told.
double WrittenAt(const std::filesystem::path& path) {
  // The overload with an error code does not throw when the file is missing or cannot be read.
  std::error_code error;
  const auto time = std::filesystem::last_write_time(path, error);
  if (error) return NAN;
  // The file clock may count from another epoch than the system clock. Converting first is what
  // lets AddContext hand the result to gmtime as a time_t.
  return std::chrono::duration<double>(std::chrono::file_clock::to_sys(time).time_since_epoch())
      .count();
}

std::string WindowCounts(const std::vector<ScoredWindow>& windows) {
  int positives = 0;
  for (const ScoredWindow& w : windows) positives += w.positive ? 1 : 0;
  return Format("%d positive + %d negative windows", positives,
                static_cast<int>(windows.size()) - positives);
}

// The rows of the page's context and the rounds' seconds from the LUT files' times.
void AddContext(const Options& options, ReportInputs& inputs, std::vector<double>& seconds) {
  std::error_code error;
  // Normalising works on the text alone and follows no links: in /work/run the default "." becomes
  // /work/run/. If the absolute path cannot be formed, the path is shown as it was given.
  const std::filesystem::path model = std::filesystem::absolute(options.model, error);
  inputs.workDir = error ? options.model : model.lexically_normal().string();
  auto& rows = inputs.context;
  rows.push_back({"model", inputs.workDir});
  // The REPORT_ values are fixed when this program is built. The row describes that build and is
  // not read from the loaded model, whose number of rounds may differ.
  rows.push_back({"training set of this build",
                  Format("%d positive + %d negative windows under %s, %d rounds", REPORT_POSITIVES,
                         REPORT_NEGATIVES, REPORT_SAMPLE_ROOT, REPORT_ROUNDS)});
  rows.push_back({"build", REPORT_BUILD});
  const int rounds = static_cast<int>(inputs.model.features.size());
  // If this time is unreadable it is NaN, and so is every difference taken from it below.
  const double first = WrittenAt(LookupTablePath(options.model, 0));
  for (int r = 0; r < rounds; ++r) {
    // Times count from the first round's file: files written at 1000, 1004 and 1009 s give 0, 4
    // and 9. An unreadable time still adds an entry, NaN, so that the index stays the round.
    seconds.push_back(WrittenAt(LookupTablePath(options.model, r)) - first);
  }
  // The test of `rounds` protects back() on an empty vector. A last entry that is a number also
  // proves that `first` is one.
  if (rounds > 0 && !std::isnan(seconds.back())) {
    // Adding `first` back gives the last file's own time; the cast drops the fraction of a second.
    const std::time_t at = static_cast<std::time_t>(first + seconds.back());
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&at));
    rows.push_back({"trained", Format("last round written %s; the rounds took %.1f s (first to "
                                      "last LUT file)",
                                      when, seconds.back())});
  }
  if (!options.log.empty()) rows.push_back({"training console", options.log});
  if (!options.heldOut.empty()) rows.push_back({"held-out rates per round", options.heldOut});
  // The counts come from the parsed windows, so LoadInputs must already have read the scores
  // files.
  if (!options.trainingScores.empty()) {
    rows.push_back({"training-set scores",
                    options.trainingScores + ": " + WindowCounts(inputs.trainingScores)});
  }
  if (!options.heldOutScores.empty()) {
    rows.push_back(
        {"held-out scores", options.heldOutScores + ": " + WindowCounts(inputs.heldOutScores)});
  }
}

// A rate, or nothing for a round or class without one.
std::string Cell(double value) {
  return std::isnan(value) ? std::string() : Format("%.6f", value);
}

// Matches the log's and the held-out file's entries to rounds by the number they carry and not by
// position, so gaps or another order do no harm. `seconds` and the model's overlaps must have an
// entry for each round.
std::string RoundsCsv(const ReportInputs& inputs, const std::vector<double>& seconds) {
  std::string csv = kRoundsHeader;
  const int rounds = static_cast<int>(inputs.model.features.size());
  std::vector<const RoundReport*> training(rounds, nullptr);
  for (const RoundReport& r : inputs.training) {
    // Reports count rounds from 1 and the slots from 0, so round 5 goes to slot 4. Numbers beyond
    // the model's rounds are dropped, as happens when --rounds cuts the model short, and the later
    // of two reports for one round wins. The slots point into `inputs`, which must stay unchanged
    // while they are used.
    if (r.round >= 1 && r.round <= rounds) training[r.round - 1] = &r;
  }
  std::vector<const RoundRates*> heldOut(rounds, nullptr);
  for (const RoundRates& r : inputs.heldOut) {
    if (r.round >= 1 && r.round <= rounds) heldOut[r.round - 1] = &r;
  }
  for (int r = 0; r < rounds; ++r) {
    csv += Format("%d,%.6f,", r + 1, inputs.model.overlaps[r]);
    // A missing report still leaves its commas: one for the two training cells, two for the three
    // held-out cells. A first round with neither reads 1,0.500000,,,,,,0.000 for an overlap of
    // 0.5.
    csv += training[r] ? Cell(training[r]->truePositive) + "," + Cell(training[r]->falsePositive)
                       : std::string(",");
    csv += ",";
    csv += heldOut[r] ? Cell(heldOut[r]->truePositive) + "," + Cell(heldOut[r]->falsePositive) +
                            "," + Cell(heldOut[r]->auc)
                      : std::string(",,");
    csv += "," + (std::isnan(seconds[r]) ? std::string() : Format("%.3f", seconds[r])) + "\n";
  }
  return csv;
}

// report.html -> report_rounds.csv, in the same directory.
std::string RoundsCsvPath(const std::string& page) {
  std::filesystem::path path(page);
  // The stem loses only the last extension: out/run.v2.html gives out/run.v2_rounds.csv. The
  // result cannot equal the page's own name, since an extension is empty or starts with a dot.
  return path.replace_filename(path.stem().string() + "_rounds.csv").string();
}

// An empty path succeeds and leaves `windows` as it was, so LoadInputs can call this without
// testing whether the option was given.
Status LoadScores(const std::string& path, std::vector<ScoredWindow>& windows) {
  if (path.empty()) return {};
  std::string text;
  Status read = ReadWholeFile(path, kScoresFileCap, text);
  if (read.ok()) read = ParseWindowScores(text, path, windows);
  return read;
}

// Fails, naming both, when the page would replace a model file, the log or the CSV.
Status CheckOutputIsNotAnInput(const Options& options) {
  std::vector<std::filesystem::path> inputs = ModelFilePaths(options.model);
  if (!options.log.empty()) inputs.push_back(options.log);
  if (!options.heldOut.empty()) inputs.push_back(options.heldOut);
  if (!options.trainingScores.empty()) inputs.push_back(options.trainingScores);
  if (!options.heldOutScores.empty()) inputs.push_back(options.heldOutScores);
  // The CSV's path is derived and not typed by the user, so it needs the check too: with the
  // default page, passing DIR/report_rounds.csv as --held-out would make it both input and output.
  return RefuseOutputsOverInputs(inputs, {options.output, RoundsCsvPath(options.output)});
}

// Stops at the first failure and leaves the rest of `inputs` unfilled, so the caller may build a
// page from it only when the status is ok.
Status LoadInputs(const Options& options, ReportInputs& inputs) {
  if (Status checked = CheckOutputIsNotAnInput(options); !checked.ok()) return checked;
  // Provisional: AddContext replaces it with the absolute path.
  inputs.workDir = options.model;
  inputs.featureDrawings = options.features;
  if (Status loaded = LoadModel(options.model, options.rounds, inputs.model); !loaded.ok()) {
    return loaded;
  }
  std::string text;
  if (!options.log.empty()) {
    if (Status read = ReadWholeFile(options.log, kLogFileCap, text); !read.ok()) return read;
    if (Status parsed = ParseRoundReports(text, options.log, inputs.training); !parsed.ok()) {
      return parsed;
    }
    // Without this, a log with no rounds would look the same as no log at all, because Main tells
    // the two apart by whether `training` is empty.
    if (inputs.training.empty()) return Status::Failure(options.log + " holds no round report");
  }
  if (!options.heldOut.empty()) {
    Status read = ReadWholeFile(options.heldOut, kRatesFileCap, text);
    if (read.ok()) read = ParseRoundRates(text, options.heldOut, inputs.heldOut);
    if (!read.ok()) return read;
  }
  if (Status read = LoadScores(options.trainingScores, inputs.trainingScores); !read.ok()) {
    return read;
  }
  return LoadScores(options.heldOutScores, inputs.heldOutScores);
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  ReportInputs inputs;
  Status status = LoadInputs(options, inputs);
  std::vector<double> seconds;
  // Has no failure to report: file times it cannot read become NaN and end up as empty cells.
  if (status.ok()) AddContext(options, inputs, seconds);
  const std::string roundsPath = RoundsCsvPath(options.output);
  // A failed write leaves an earlier page at the path as it was.
  if (status.ok()) status = WriteFileAtomically(roundsPath, RoundsCsv(inputs, seconds));
  // Runs only once the CSV is written, so a new page does not appear without its CSV; if the page
  // itself fails, the new CSV stays.
  if (status.ok()) status = WriteFileAtomically(options.output, ReportPage(inputs));
  if (!status.ok()) {
    std::fprintf(stderr, "training_report: %s\n", status.message().c_str());
    return 1;
  }
  // The optional parts are named only when they were loaded, for example "(200 rounds, training
  // rates)" for a run with --log alone.
  PrintStandardOutput("training_report: wrote %s (%d rounds%s%s)\n", options.output.c_str(),
                      static_cast<int>(inputs.model.features.size()),
                      inputs.training.empty() ? "" : ", training rates",
                      inputs.heldOut.empty() ? "" : ", held-out rates");
  PrintStandardOutput("training_report: wrote %s (the figures of every round)\n",
                      roundsPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("training_report", trainer::ToolThreads::kOne, Main, argc, argv);
}
