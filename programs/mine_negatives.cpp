// Runs the detector on scenes and writes its false detections as negative
// sample files after the ones already in ROOT/BoostingData/negDat_64x128:
//   mine_negatives ROOT [--model DIR] (--truth CSV | --no-people) [--max-iou O]
//                  [--max-count N] [--rounds R] [--step S] [--scales F,...]
//                  [--threshold T] [--nms O] [--threads T] SCENE...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/cpu_count.h"
#include "common/input_caps.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "detect/detector.h"
#include "detect/hard_negatives.h"
#include "detect/many_scenes.h"
#include "detect/mined_record.h"
#include "detect/resample.h"
#include "detect/scene_check.h"
#include "model/model_loader.h"
#include "samples/sample_layout.h"
#include "samples/sample_output.h"
#include "samples/truth_csv.h"
#include "samples/truth_scenes.h"
#include "samples/window_grid.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Scans scenes with the detector and adds its false detections to the negative sample files. Run
// drives the work: ReadInputs loads the model, scenes and true boxes, the record of earlier runs
// is read, the scan fills each scene's detections, and SelectHardNegatives picks the windows to
// write. WriteWindows then cuts those windows, and the record is extended with one line per new
// file. Scenes are referred to by their index in the command-line order throughout. Inputs are
// checked before the scan, and the record is saved after the sample files.
constexpr char kProgram[] = "mine_negatives";

// Shown under the option list by --help. It states rules that ReadInputs and Run carry out, such
// as reading before writing and writing a window once, so a change to either has to be made here
// too.
constexpr char kFooter[] = R"(
The scenes are scanned exactly as detect scans them, with the same options and
defaults (see detect --help). A detection is false, and written as a negative
sample file, when its intersection over union with every true box of its scene
(--truth, the format detect --truth reads) is below --max-iou, or, with
--no-people, always: every scene is then known to hold no person. The file is
the window the detector scored: the scene resampled by the window's scale, cut
at the window's origin. A window of the same scene file, scale and origin is
written once however often it is found, in this run or an earlier one: the
windows written are recorded in ROOT/BoostingData/mined_negatives.csv. When more
than --max-count remain, the ones of highest score are written. They are
numbered on from the last file in sequence.

Every input is read and checked before anything is written. Exit status: 0 on
success, 1 when an input cannot be used or a file cannot be written (a scene
without true boxes when mining by truth, a directory with a gap in its
numbering, a model that is not whole), 2 for a command line that does not parse.
)";

// ReadInputs changes the detector's scales after parsing, which is why Run and ReadInputs take
// this by non-const reference.
struct Options {
  fs::path root;
  std::string model = ".";
  int rounds = kAllRounds;
  DetectorOptions detector;
  std::string truthPath;
  bool noPeople = false;
  double maxOverlap = 0.3;
  int maxCount = 10000;
  std::vector<std::string> scenes;
};

// Returns nothing when the run can go on, otherwise the exit status to stop with. The parser
// checks single values; rules that its checks cannot express, or that join two options, follow
// after the parse.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app("Writes the detector's false detections in scenes as negative sample files.",
               kProgram);
  // Has to be set before the parse, so that a --threads on the command line replaces it.
  options.detector.threads = AvailableCpuCount();
  app.add_option("ROOT", options.root, "the root of the set")->type_name("DIR")->required();
  app.add_option("SCENE", options.scenes, "label scene images (PGM or PNG)")
      ->type_name("FILE")
      ->required();
  app.add_option("--model", options.model, "working directory of the training run")
      ->type_name("DIR")
      ->capture_default_str();
  CLI::Option* truth =
      app.add_option("--truth", options.truthPath, "true boxes CSV: detections off them are false")
          ->type_name("CSV");
  // The exclusion forbids giving both, and the check after the parse forbids giving neither, so
  // exactly one source tells which detections are false.
  app.add_flag("--no-people", options.noPeople,
               "the scenes hold no person: every detection is false")
      ->excludes(truth);
  // The range is open at 0: an overlap is never below 0, so that limit could select nothing.
  app.add_option("--max-iou", options.maxOverlap,
                 "a false detection overlaps every true box by an IoU below this")
      ->type_name("O")
      ->check(DecimalNumber(0, 1))
      ->capture_default_str();
  // File numbers start at 0, so kMaxSampleNumber + 1 is how many there are. A count of 0 is
  // allowed and writes no sample files.
  app.add_option("--max-count", options.maxCount, "write at most N files, the highest scores")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxSampleNumber + 1))
      ->capture_default_str();
  app.add_option("--rounds", options.rounds,
                 "use the first R rounds of the last run (default: all of them)")
      ->type_name("R")
      ->check(WholeNumber(1, 1 << 30));
  app.add_option("--step", options.detector.step, "pixels between neighbouring windows")
      ->type_name("S")
      ->check(WholeNumber(1, 1 << 20))
      ->capture_default_str();
  app.add_option("--scales", options.detector.scales, "resampling factors, comma-separated")
      ->type_name("F,...")
      ->delimiter(',')
      ->check(DecimalNumber(0, kMaxScale))
      ->capture_default_str();
  app.add_option("--threshold", options.detector.threshold, "least score of a detection")
      ->type_name("T")
      ->check(FiniteNumber())
      ->capture_default_str();
  app.add_option("--nms", options.detector.maxOverlap,
                 "largest intersection over union of two kept detections")
      ->type_name("O")
      ->check(DecimalNumber(-1, 1))
      ->capture_default_str();
  // DecimalNumber's range is open below; the overlap may be 0.
  app.add_option("--threads", options.detector.threads, "worker threads (default: the CPUs)")
      ->type_name("T")
      ->check(WholeNumber(1, 1024));
  app.footer(kFooter);
  AddInputCaps(app,
               {kModelFileCap, kLookupTableFileCap, kImageFileCap, kTruthFileCap, kMinedRecordCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  // The option's own check must have its open lower bound beneath 0 to let 0 in, so it also lets
  // -0.5 through; such values are turned down here.
  if (options.detector.maxOverlap < 0) {
    return CommandLineError(app, "option --nms needs a number from 0 to 1");
  }
  if (options.truthPath.empty() && !options.noPeople) {
    return CommandLineError(app, "give --truth CSV, or --no-people for scenes without people");
  }
  return std::nullopt;
}

std::string Scenes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " scene" : " scenes");
}

// What one scene gathers on its way through Run. Its index in the vector is also its index in
// options.scenes, the truth lists, the scan results and MinedWindow::scene, so the scenes must not
// be reordered or skipped.
struct Scene {
  std::string path;
  // The file's canonical path, used in place of the path as typed to recognise its windows in the
  // record of earlier runs.
  std::string identity;
  GrayImage image;
  std::vector<Box> truth;
  std::vector<Detection> detections;
};

// Reads and checks every input. Fails for the first that cannot be used.
Status ReadInputs(Options& options, Model& model, std::vector<Scene>& scenes) {
  if (Status loaded = LoadModel(options.model, options.rounds, model); !loaded.ok()) return loaded;
  std::vector<TruthBox> boxes;
  std::vector<int> lines;
  SceneTruth truth;
  // Gives each scene a list of boxes even without --truth, so the lookup by index further down is
  // valid with --no-people and yields an empty list.
  truth.boxes.resize(options.scenes.size());
  if (!options.truthPath.empty()) {
    Status read = ReadTruthCsv(options.truthPath, boxes, lines);
    if (read.ok()) {
      read = AssignTruthToScenes(options.scenes, options.truthPath, boxes, lines, truth);
    }
    if (!read.ok()) return read;
  }
  // A scale given twice would find its windows twice.
  std::vector<double> distinct;
  // Keeps the first of equal scales and their order: 1, 0.5, 1 becomes 1, 0.5. The comparison is
  // exact, so factors that differ in the last digit count as two.
  for (const double scale : options.detector.scales) {
    if (std::find(distinct.begin(), distinct.end(), scale) == distinct.end()) {
      distinct.push_back(scale);
    }
  }
  options.detector.scales = distinct;
  for (const std::string& path : options.scenes) {
    Scene& scene = scenes.emplace_back();
    scene.path = path;
    Status read = ReadGrayImage(path, scene.image);
    std::vector<std::string> warnings;
    if (read.ok()) read = CheckScene(path, scene.image, options.detector, warnings);
    // Printed before the status is looked at, so the warnings appear even when the scene is then
    // refused.
    for (const std::string& warning : warnings) {
      std::fprintf(stderr, "mine_negatives: warning: %s\n", warning.c_str());
    }
    if (!read.ok()) return read;
    std::error_code failed;
    // Makes "./a.pgm" and "a.pgm" the same scene, and follows symbolic links. With an error code
    // passed, a file system failure does not throw, and the path as given serves instead.
    scene.identity = fs::weakly_canonical(path, failed).string();
    if (failed) scene.identity = path;
    scene.truth = truth.boxes[scenes.size() - 1];
    // Without true boxes, "below --max-iou with every true box" would hold for each detection, and
    // people would be written as negatives. Such a scene therefore stops the run unless
    // --no-people was given.
    if (!options.noPeople && scene.truth.empty()) {
      return Status::Failure(path + ": " + options.truthPath +
                             " has no true box for this scene, so its false detections cannot be "
                             "told from people (give --no-people for scenes known to hold none)");
    }
  }
  return {};
}

// Writes the windows, each cut from its scene resampled by its scale.
Status WriteWindows(const std::vector<Scene>& scenes, const std::vector<MinedWindow>& windows,
                    SampleFileWriter& writer) {
  // Keeps one resampled image per scene and scale until the function returns, so the windows may
  // come in any order without repeating the work. The double is usable as a key because equal
  // scales come from the same option value.
  std::map<std::pair<int, double>, GrayImage> resampled;
  for (const MinedWindow& window : windows) {
    auto [entry, added] = resampled.try_emplace({window.scene, window.scale});
    if (added) entry->second = ResampleNearest(scenes[window.scene].image, window.scale);
    // x and y are counted in the resampled image, not in the original scene.
    if (Status written = writer.Write(SampleText(entry->second, {window.x, window.y}));
        !written.ok()) {
      return written;
    }
  }
  return {};
}

Status Run(Options& options) {
  Model model;
  std::vector<Scene> scenes;
  if (Status read = ReadInputs(options, model, scenes); !read.ok()) return read;
  const fs::path recordPath = MinedRecordPath(options.root);
  std::set<WindowKey> written;
  std::string record;
  // Fills the keys of windows written earlier and the record's text. The keys go to the selection,
  // and the text is extended and written back whole, so earlier lines are kept.
  if (Status read = ReadMinedRecord(recordPath, written, record); !read.ok()) return read;
  const fs::path directory = ClassDirectory(options.root, false);
  int first = 0;
  // Asked with a count of 0 before the scan, so that a directory whose numbering has a gap is
  // refused before the long work. The number is asked for again once the count is known.
  if (Status next = NextSampleNumber(directory, 0, first); !next.ok()) return next;
  const ModelPlan plan = PlanModel(model);
  std::vector<GrayView> images;
  // `scenes` has its final size by now. Adding to it from here on could move the elements that
  // these views are made from.
  for (const Scene& scene : scenes) images.push_back(scene.image);
  std::vector<SceneResult> results(scenes.size());
  DetectInScenes(plan, images, options.detector, results);
  std::vector<MiningScene> mining;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    // The detections must be moved into the scene before the next line hands them to the
    // selection; results[i] is not used for them afterwards.
    scenes[i].detections = std::move(results[i].detections);
    mining.push_back({scenes[i].identity, scenes[i].detections, scenes[i].truth});
  }
  MiningCounts counts;
  const std::vector<MinedWindow> windows =
      SelectHardNegatives(mining, options.maxOverlap, options.maxCount, written, counts);
  // The same question with the real count, so that too many files for the remaining numbers are
  // refused before the writer is opened.
  if (Status next = NextSampleNumber(directory, static_cast<long long>(windows.size()), first);
      !next.ok()) {
    return next;
  }
  SampleFileWriter writer;
  if (Status opened = writer.Open(directory, first); !opened.ok()) return opened;
  if (Status wrote = WriteWindows(scenes, windows, writer); !wrote.ok()) return wrote;
  // Window i was the i-th one written, so its file number is first + i: with first 120, the third
  // window is file 122. The empty directory leaves the bare file name in the record.
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const MinedWindow& window = windows[i];
    AddMinedRecordLine({scenes[window.scene].identity, window.scale, window.x, window.y},
                       NumberedSamplePath({}, first + static_cast<int>(i)).string(), record);
  }
  // Comes after the sample files, so a failed write returns earlier and the record never names a
  // file that was not written. With no windows, the text goes back with no line added.
  if (Status wrote = WriteFileAtomically(recordPath, record); !wrote.ok()) return wrote;

  std::vector<int> perScene(scenes.size(), 0);
  for (const MinedWindow& window : windows) ++perScene[window.scene];
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    // The second number counts the scene's detections, true ones included, so the two may differ
    // even when nothing was left out by --max-count.
    PrintStandardOutput("%s: %s: %d written of %zu detections\n", kProgram, scenes[s].path.c_str(),
                        perScene[s], scenes[s].detections.size());
  }
  std::string notes;
  if (counts.duplicates > 0) {
    notes += "; " + std::to_string(counts.duplicates) + " repeated windows written once";
  }
  if (counts.earlier > 0) {
    notes += "; " + std::to_string(counts.earlier) + " written by an earlier run left out";
  }
  // Candidates beyond the windows returned were cut by the limit: 250 candidates with --max-count
  // 100 give "150 of lower score left out".
  if (counts.candidates > static_cast<int>(windows.size())) {
    notes += "; " + std::to_string(counts.candidates - static_cast<int>(windows.size())) +
             " of lower score left out by --max-count " + std::to_string(options.maxCount);
  }
  const std::string found = std::to_string(counts.candidates) + " new false detections in " +
                            Scenes(scenes.size()) + notes;
  // Without files there is no range to print: next() - 1 would be the number before `first`.
  if (windows.empty()) {
    PrintStandardOutput("%s: wrote no sample files: %s\n", kProgram, found.c_str());
    return {};
  }
  PrintStandardOutput("%s: wrote %s f_%07d.dat ... f_%07d.dat in %s: %s\n", kProgram,
                      SampleFileCount(static_cast<long long>(windows.size())).c_str(), first,
                      writer.next() - 1, directory.c_str(), found.c_str());
  ReportSequence(kProgram, directory, first, writer.next() - 1);
  return {};
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  // A failure from Run becomes exit status 1 here, while a status from ParseOptions is returned
  // unchanged.
  if (const Status status = Run(options); !status.ok()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, status.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("mine_negatives", trainer::ToolThreads::kTeams, Main, argc, argv);
}
