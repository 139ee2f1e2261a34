// Scores sample windows with a trained model and reports how it does on them:
//   score_model [--model DIR] [--rounds R] [--set ROOT] [--positives DIR] [--negatives DIR]
//               [--scores FILE.csv] [--per-round FILE.csv] [--threads T]
// (score_model --help lists what each option does).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/cpu_count.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "model/model_loader.h"
#include "samples/sample_set.h"
#include "scoring/roc.h"
#include "scoring/round_rates_csv.h"
#include "scoring/set_scoring.h"
#include "scoring/window_scorer.h"

namespace trainer {

namespace {

// Scores each window of a sample set with a stored model, prints the detection rates and the area
// under the ROC curve, and writes up to two CSV files on request. Main takes fixed steps: parse
// the options, refuse outputs that would replace inputs, load the model, score, print, write.
// ParseOptions fills one Options, window lists included, and the later steps only read it. Windows
// are numbered with the positives first and the negatives after them, and both the rates and the
// scores file rely on that split.
constexpr char kDescription[] =
    "Scores every window of a sample set with the model a training run left in DIR:\n"
    "the features of its rounds from DIR/OUTPUT/boost.dat and their look-up tables\n"
    "DIR/.OUTPUT/LUT/f_0000000.dat ... A window's score is the sum over rounds of\n"
    "ln((pos + 1e-10) / (neg + 1e-10)) * 0.5 of its bin; it is detected when the score\n"
    "is at least 0. A model that is not whole (mixed runs, a run stopped part-way) is\n"
    "refused.\n"
    "\n"
    "The look-up tables are stored with six decimals, so these are the scores of the\n"
    "model as stored; on the training set its rates can differ slightly from the\n"
    "trainer's report, which uses the tables in full precision.\n";

constexpr char kFooter[] =
    "Sample files are read up to the first missing number, positives first, into one\n"
    "label image as the trainer reads them: a pixel a file does not list keeps its label.";

// More threads than any machine this runs on has CPUs.
constexpr int kMaxThreads = 4096;

// An empty path means that the output was not asked for. The initialisers double as the defaults
// the parser reports, because ParseOptions binds its options straight to these members.
struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  SampleSet set;
  std::string scoresPath;
  std::string perRoundPath;
  int threads = AvailableCpuCount();
};

// Returns nothing with `options` filled, otherwise the exit status to stop with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, "score_model");
  // Has to come before the options are added, since CLI11 copies these settings into an option
  // when it is created.
  app.option_defaults()->always_capture_default();
  app.footer(kFooter);
  app.add_option("--model", options.model, "the training run's working directory")
      ->type_name("DIR");
  app.add_option("--rounds", options.rounds,
                 "the first R rounds of the last run (0: all of them, as many as its LUT files)")
      ->type_name("R")
      ->check(WholeNumber(0, kMaxRounds));
  // These gather the values of one option each, so the order between different options is lost
  // here and has to be recovered from parse_order() after the parse.
  std::vector<std::string> roots;
  std::vector<std::string> positives;
  std::vector<std::string> negatives;
  // One value per occurrence keeps the vector in step with the parse order that the loop below
  // walks. The empty default text keeps the captured default of an empty vector out of the help.
  CLI::Option* set = app.add_option("--set", roots,
                                    "ROOT/BoostingData/posDat_64x128/ and negDat_64x128/, laid "
                                    "out like the training set")
                         ->type_name("ROOT")
                         ->default_str("")
                         ->allow_extra_args(false);
  CLI::Option* positive =
      app.add_option("--positives", positives,
                     "a directory of positive windows f_0000000.dat, f_0000001.dat, ...")
          ->type_name("DIR")
          ->default_str("")
          ->allow_extra_args(false);
  CLI::Option* negative = app.add_option("--negatives", negatives, "the same for negative windows")
                              ->type_name("DIR")
                              ->default_str("")
                              ->allow_extra_args(false);
  app.add_option("--scores", options.scoresPath, "writes window,class,file,score for every window")
      ->type_name("FILE");
  app.add_option("--per-round", options.perRoundPath,
                 "writes round,true_positive_rate,false_positive_rate,auc for the classifier of "
                 "the first r rounds, r = 1 ... R")
      ->type_name("FILE");
  app.add_option("--threads", options.threads, "worker threads (default: the available CPUs)")
      ->type_name("T")
      ->check(WholeNumber(1, kMaxThreads));
  AddInputCaps(app, {kModelFileCap, kLookupTableFileCap, kSampleFileCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  // The windows in the order their options were given.
  std::size_t next[3] = {0, 0, 0};
  // `next` counts the values already used of --set, --positives and --negatives, in that order.
  // For `--positives A --set B --positives C` the loop takes positives[0], roots[0] and
  // positives[1]. Other options, such as --model, leave `added` at its default, which counts as
  // success.
  for (const CLI::Option* given : app.parse_order()) {
    Status added;
    if (given == set) {
      added = AddTrainingLayout(roots[next[0]++], options.set);
    } else if (given == positive || given == negative) {
      const bool isPositive = given == positive;
      const std::string& directory = isPositive ? positives[next[1]++] : negatives[next[2]++];
      added = AddSampleDirectory(directory, isPositive, options.set);
    }
    if (!added.ok()) return CommandLineError(app, added.message());
  }
  // Windows of a single class are accepted; only a set with neither class stops here.
  if (options.set.positives.empty() && options.set.negatives.empty()) {
    return CommandLineError(app, "no sample window found; give --set, --positives or --negatives");
  }
  return std::nullopt;
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside the field is doubled, so a"b becomes "a""b" once the outer quotes are on.
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Window w is positives[w] below positiveCount and negatives[w - positiveCount] from there on:
// with 3 positives, window 4 is negatives[1]. `scores` must therefore come from this same `set`,
// unchanged since it was scored, or rows would name the wrong files or index past the end.
std::string ScoresCsv(const SampleSet& set, const SetScores& scores) {
  std::string csv = "window,class,file,score\n";
  for (int w = 0; w < scores.windowCount; ++w) {
    const bool positive = w < scores.positiveCount;
    const auto& path = positive ? set.positives[w] : set.negatives[w - scores.positiveCount];
    char score[32];
    // Seventeen significant digits let a double be read back unchanged. The longest such text has
    // 24 characters, so it fits the buffer.
    std::snprintf(score, sizeof score, "%.17g", scores.scores[w]);
    csv += std::to_string(w) + (positive ? ",positive," : ",negative,") + CsvField(path.string()) +
           "," + score + "\n";
  }
  return csv;
}

// Fails, naming both, when an output would replace a model or sample file.
Status CheckOutputsAreNotInputs(const Options& options) {
  // ParseOptions has already listed the sample files, so the check covers the individual files and
  // not just their directories.
  std::vector<std::filesystem::path> inputs = ModelFilePaths(options.model);
  inputs.insert(inputs.end(), options.set.positives.begin(), options.set.positives.end());
  inputs.insert(inputs.end(), options.set.negatives.begin(), options.set.negatives.end());
  std::vector<std::filesystem::path> outputs;
  if (!options.scoresPath.empty()) outputs.push_back(options.scoresPath);
  if (!options.perRoundPath.empty()) outputs.push_back(options.perRoundPath);
  return RefuseOutputsOverInputs(inputs, outputs);
}

// NaN marks a figure that does not exist and prints as n/a; the value is then a surplus argument,
// which printf ignores. Other values get six decimals, so 0.98765432 prints as 0.987654.
std::string Rate(double value) {
  char text[32];
  std::snprintf(text, sizeof text, std::isnan(value) ? "n/a" : "%f", value);
  return text;
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  // Comes before loading and scoring, so a clash of paths is reported before the long work starts.
  if (const Status checked = CheckOutputsAreNotInputs(options); !checked.ok()) {
    std::fprintf(stderr, "score_model: %s\n", checked.message().c_str());
    return 1;
  }
  Model model;
  if (const Status loaded = LoadModel(options.model, options.rounds, model, options.threads);
      !loaded.ok()) {
    std::fprintf(stderr, "score_model: %s\n", loaded.message().c_str());
    return 1;
  }
  const WindowScorer scorer(model);
  SetScores scores;
  // Asks for the per-round data only when a file will hold it. The same flag guards the
  // StagedRates call below, and the two have to stay in step.
  const bool staged = !options.perRoundPath.empty();
  if (const Status scored = ScoreSampleSet(options.set, scorer, staged, options.threads, scores);
      !scored.ok()) {
    std::fprintf(stderr, "score_model: %s\n", scored.message().c_str());
    return 1;
  }
  const Rates rates = RatesAtZero(scores.scores, scores.positiveCount);
  // Taken from the loaded model, because options.rounds may be kAllRounds and then gives no count.
  const int rounds = static_cast<int>(model.features.size());
  PrintStandardOutput("model: %d rounds from %s (look-up tables as stored, six decimals)\n", rounds,
                      options.model.c_str());
  PrintStandardOutput("windows: %d positive, %d negative\n", scores.positiveCount,
                      scores.windowCount - scores.positiveCount);
  PrintStandardOutput("true-positive rate:  %s\n", Rate(rates.truePositive).c_str());
  PrintStandardOutput("false-positive rate: %s\n", Rate(rates.falsePositive).c_str());
  PrintStandardOutput("area under ROC:      %s\n",
                      Rate(AreaUnderRoc(scores.scores, scores.positiveCount)).c_str());
  // A failed write leaves an earlier file at the path as it was, and the other
  // output is still written.
  bool written = true;
  // Notes a failure in `written` instead of returning, so one failed file makes the exit status 1
  // even when the other succeeds.
  const auto write = [&](const std::string& path, const std::string& text) {
    if (const Status status = WriteFileAtomically(path, text); !status.ok()) {
      std::fprintf(stderr, "score_model: %s\n", status.message().c_str());
      written = false;
    }
  };
  if (!options.scoresPath.empty()) write(options.scoresPath, ScoresCsv(options.set, scores));
  if (staged) write(options.perRoundPath, FormatRoundRates(StagedRates(scores, rounds)));
  return written ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Main passes a thread count to loading and scoring, hence kTeams.
  return trainer::RunTool("score_model", trainer::ToolThreads::kTeams, Main, argc, argv);
}
