// Scores sample windows with a trained model and reports how it does on them:
//   score_model [--model DIR] [--rounds R] [--set ROOT] [--positives DIR] [--negatives DIR]
//               [--scores FILE.csv] [--per-round FILE.csv] [--threads T]
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "common/cpu_count.h"
#include "tools/command_line.h"
#include "tools/model_files.h"
#include "tools/roc.h"
#include "tools/round_rates_csv.h"
#include "tools/sample_set.h"
#include "tools/set_scoring.h"
#include "tools/window_scorer.h"

static constexpr char kUsage[] =
    "usage: score_model [--model DIR] [--rounds R] [--set ROOT] [--positives DIR]\n"
    "                   [--negatives DIR] [--scores FILE] [--per-round FILE] [--threads T]\n"
    "\n"
    "Scores every window of a sample set with the model a training run left in DIR\n"
    "(default .): the features of its last R rounds (default 1000) from the end of\n"
    "DIR/OUTPUT/boost.dat and their look-up tables DIR/.OUTPUT/LUT/f_0000000.dat ...\n"
    "A window's score is the sum over rounds of ln((pos + 1e-10) / (neg + 1e-10)) * 0.5\n"
    "of its bin; it is detected when the score is at least 0.\n"
    "\n"
    "The look-up tables are stored with six decimals, so these are the scores of the\n"
    "model as stored; on the training set its rates can differ slightly from the\n"
    "trainer's report, which uses the tables in full precision.\n"
    "\n"
    "  --set ROOT       ROOT/BoostingData/posDat_64x128/ and negDat_64x128/, laid out\n"
    "                   like the training set\n"
    "  --positives DIR  a directory of positive windows f_0000000.dat, f_0000001.dat, ...\n"
    "  --negatives DIR  the same for negative windows\n"
    "  Files are read up to the first missing number, positives first, into one label\n"
    "  image as the trainer reads them: a pixel a file does not list keeps its label.\n"
    "  --scores FILE    writes window,class,file,score for every window\n"
    "  --per-round FILE writes round,true_positive_rate,false_positive_rate,auc for the\n"
    "                   classifier of the first r rounds, r = 1 ... R\n"
    "  --threads T      worker threads (default: the available CPUs)\n";

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  SampleSet set;
  // An empty path means the file is not asked for; a nonempty perRoundPath also turns on the
  // per-round scoring in main.
  std::string scoresPath;
  std::string perRoundPath;
  int threads = AvailableCpuCount();
};

// Accepts text only if the whole of it is one number of at least 1, so "12" passes while "12x",
// "0" and an empty value are refused. The number goes into value before the last checks, so "0"
// leaves 0 there though the result is false; a caller must stop on false and not rely on the old
// default.
static bool ParseCount(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

// Returns an empty string, or what is wrong with the command line.
static std::string ParseOptions(int argc, char** argv, Options& options) {
  // Names and values come in pairs, hence the step of 2; a name without a value can only be the
  // last argument. A repeated plain option overwrites the earlier one, while the sample options
  // add to the same set.
  for (int i = 1; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return "option " + std::string(name) + " needs a value";
    const std::string value = argv[i + 1];
    std::string error;
    if (name == "--model") {
      options.model = value;
    } else if (name == "--rounds") {
      if (!ParseCount(value, options.rounds)) error = "--rounds needs a count of at least 1";
    } else if (name == "--threads") {
      if (!ParseCount(value, options.threads)) error = "--threads needs a count of at least 1";
    } else if (name == "--set") {
      // The directories are searched right here during parsing, so the order of windows within a
      // class follows the order of the options.
      error = AddTrainingLayout(value, options.set);
    } else if (name == "--positives" || name == "--negatives") {
      error = AddSampleDirectory(value, name == "--positives", options.set);
    } else if (name == "--scores") {
      options.scoresPath = value;
    } else if (name == "--per-round") {
      options.perRoundPath = value;
    } else {
      error = "unknown option " + std::string(name);
    }
    if (!error.empty()) return error;
  }
  // A directory that exists but holds no first file adds nothing and gives no error, so an empty
  // set shows up only after the options are handled. One class alone is enough to go on.
  if (options.set.positives.empty() && options.set.negatives.empty()) {
    return "no sample window found; give --set, --positives or --negatives";
  }
  return {};
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
static std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  // Inner quotes are doubled: the path a"b,c becomes "a""b,c".
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Relies on set being the one that was scored, in the same order: positives take the first
// positiveCount windows and the negatives follow. With 3 positives, window 2 is positives[2] and
// window 4 is negatives[1].
static std::string ScoresCsv(const SampleSet& set, const SetScores& scores) {
  std::string csv = "window,class,file,score\n";
  for (int w = 0; w < scores.windowCount; ++w) {
    const bool positive = w < scores.positiveCount;
    const auto& path = positive ? set.positives[w] : set.negatives[w - scores.positiveCount];
    char score[32];
    // 17 significant digits are enough to read a double back unchanged.
    std::snprintf(score, sizeof score, "%.17g", scores.scores[w]);
    csv += std::to_string(w) + (positive ? ",positive," : ",negative,") + CsvField(path.string()) +
           "," + score + "\n";
  }
  return csv;
}

// Closes the stream before testing it, because buffered text may reach the file only then and a
// full disk would otherwise go unnoticed. Binary mode keeps each "\n" a single byte on Windows.
static bool WriteOutput(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "score_model: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

static std::string Rate(double value) {
  char text[32];
  // For NaN the format holds no conversion, so the extra argument is ignored and "n/a" is printed
  // as it stands.
  std::snprintf(text, sizeof text, std::isnan(value) ? "n/a" : "%f", value);
  return text;
}

int main(int argc, char** argv) {
  Options options;
  // A status of 0 or more ends the program with that exit code; a negative one means go on with
  // the parsed options.
  if (const int status = StartTool("score_model", kUsage, argc, argv, options, ParseOptions);
      status >= 0) {
    return status;
  }
  std::string error;
  Model model;
  error = LoadModel(options.model, options.rounds, model);
  if (!error.empty()) {
    std::fprintf(stderr, "score_model: %s\n", error.c_str());
    return 1;
  }
  const WindowScorer scorer(model);
  SetScores scores;
  const bool staged = !options.perRoundPath.empty();
  error = ScoreSampleSet(options.set, scorer, staged, options.threads, scores);
  if (!error.empty()) {
    std::fprintf(stderr, "score_model: %s\n", error.c_str());
    return 1;
  }
  const Rates rates = RatesAtZero(scores.scores, scores.positiveCount);
  const int rounds = static_cast<int>(model.features.size());
  std::printf("model: %d rounds from %s (look-up tables as stored, six decimals)\n", rounds,
              options.model.c_str());
  std::printf("windows: %d positive, %d negative\n", scores.positiveCount,
              scores.windowCount - scores.positiveCount);
  std::printf("true-positive rate:  %s\n", Rate(rates.truePositive).c_str());
  std::printf("false-positive rate: %s\n", Rate(rates.falsePositive).c_str());
  std::printf("area under ROC:      %s\n",
              Rate(AreaUnderRoc(scores.scores, scores.positiveCount)).c_str());
  bool written = true;
  if (!options.scoresPath.empty()) {
    written = WriteOutput(options.scoresPath, ScoresCsv(options.set, scores)) && written;
  }
  // WriteOutput stands left of && so that this file is attempted even when the scores file failed;
  // either failure makes the exit code 1.
  if (staged) {
    written =
        WriteOutput(options.perRoundPath, FormatRoundRates(StagedRates(scores, rounds))) && written;
  }
  return written ? 0 : 1;
}
