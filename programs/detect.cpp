// Finds the windows of the positive class in label scenes with a trained model:
//   detect [--model DIR] [--rounds R] [--step S] [--scales F,...] [--threshold T]
//          [--nms O] [--detections FILE] [--score-map FILE] [--truth FILE]
//          [--picture-dir DIR] [--reject TRACE] [--neighbour-means] [--threads T]
//          SCENE...
// Every input is read and checked before anything is written; a scene that
// cannot be used is reported and left out, the others go on (exit status 1 at
// the end). Each output file is written whole under a temporary name and renamed.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "common/atomic_file.h"
#include "common/cpu_count.h"
#include "common/csv_fields.h"
#include "common/memory_reuse.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "detect/detection_quality.h"
#include "detect/detector.h"
#include "detect/many_scenes.h"
#include "detect/rejection_trace.h"
#include "detect/scene_check.h"
#include "detect/scene_picture.h"
#include "model/model_loader.h"
#include "samples/truth_csv.h"
#include "samples/truth_scenes.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Decides when a detection counts as a match in QualityText and is independent of the --nms
// overlap. The help text and the printed result both spell out 0.5, so a change here has to be
// made there as well.
constexpr double kMinimumOverlap = 0.5;

// Worked example: at f = 0.5 a scene 100 pixels wide becomes 50 wide; its column 0 reads scene
// column floor(0.5 / 0.5) = 1 and its column 49 reads floor(49.5 / 0.5) = 99. A window at (8, 16)
// of that scale is the scene box (16, 32, 128, 256). A bin with pos = 0.2 and neg = 0.05 adds
// about ln(4) * 0.5 = 0.693 to the score.
constexpr char kFooter[] = R"(
Each SCENE is an 8-bit label image, PGM (P5) or PNG (greyscale, or palette:
the index is the label), as import_images reads them, at least 64 x 128 pixels
at one of the scales. A scene that cannot be read or is too small at every
scale is reported and left out of every output; the others are written, and
the exit status is 1.

Scales: the scene of W x H pixels is resampled by nearest neighbour to
floor(W f) x floor(H f) pixels; pixel (x, y) of the result is the scene's pixel
(min(W - 1, floor((x + 0.5) / f)), min(H - 1, floor((y + 0.5) / f))), in double
precision. Windows of 64 x 128 lie at x = 0, S, 2S, ... and y = 0, S, 2S, ...
wholly inside the resampled image, as import_images --stride S cuts them, and a
window's score is exactly the score score_model gives the window cut that way
(the sum over rounds of ln((pos + 1e-10) / (neg + 1e-10)) * 0.5 of its bin).
A window at (x, y) of scale f is the box (x / f, y / f, 64 / f, 128 / f) in scene
pixels. Windows with a score of at least the threshold are detections; greedy
non-maximum suppression over all scales of a scene then takes them by
descending score and drops each one whose intersection over union with one
kept before is above the --nms overlap.

Outputs (every one written whole, or not at all):
  --detections  scene,x,y,width,height,scale,score per kept detection, by scene
                and descending score (standard output without the option)
  --score-map   scene,scale,x,y,score for every window, by scene and scale, row
                after row; x and y are the window's origin in the resampled image
  --truth       the true boxes (CSV scene,x,y,width,height; scene is the path
                as given to detect, as the detections CSV names it, or the file
                name when only one scene has it); prints precision, recall and
                average precision at intersection over union 0.5 over all
                scenes together: greedy matching by descending score, each
                true box matched at most once, and the area under the
                precision-recall curve with all-point interpolation. To standard
                output, or standard error when the detections go to standard
                output.
  --picture-dir a PNG per scene (its file name with .png): the labels in
                distinct colours with a legend at the right, detections and their
                scores in yellow, true boxes in cyan

Early rejection (--reject TRACE, a trace from calibrate_rejection for the same
rounds): each window's rounds are added in order, and a window whose partial
score after round t is below the trace's theta_t is rejected there and is never
a detection; every other window gets exactly its full score. The score map then
has a sixth column, rejected_at: the round that rejected the window (its score
is the partial score there), or 0 for a window scored through every round.

Neighbour means (--neighbour-means): a window is detected, ranked and reported
by the mean of its own score and those of the windows 4 pixels from it across,
down and diagonally (those of the nine that lie wholly inside the resampled
image; the scene is scored at the step gcd(S, 4) for them). A person a few
pixels off the grid still scores high at the neighbours, a background window
that lines up by chance mostly does not. The score map then has a last
column, neighbour_mean. With --reject, the rejected neighbours of every
window the trace keeps are then scored through every round as well, so that
a kept window's mean is exactly its mean without the trace; a rejected window
has an empty neighbour_mean and is never a detection.

Exit status: 0 on success, 1 when an input cannot be used or an output cannot be
written (with a message naming it), 2 for a command line that does not parse.
)";

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  // Not final after the parse: ReadInputs still fills in the rejection floors from the trace and
  // removes repeated scales, so detection must not start before it has run.
  DetectorOptions detector;
  std::string detectionsPath;
  std::string scoreMapPath;
  std::string truthPath;
  std::string pictureDir;
  std::string rejectPath;
  std::vector<std::string> scenes;
};

// The options are bound to fields of the caller's struct, which therefore has to outlive the
// parse. Values already in it serve as defaults, which is why the thread count is set before
// anything else.
void AddOptions(CLI::App& app, Options& options) {
  options.detector.threads = AvailableCpuCount();
  // Applied to each factor of the comma-separated list. Zero is excluded because box coordinates
  // are divided by the factor. The message gives the upper limit as a plain 16, so it has to
  // follow a change of kMaxScale.
  const CLI::Validator scale(
      [](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value > 0.0 && value <= kMaxScale) return {};
        return "needs factors above 0 and at most 16, not '" + text + "'";
      },
      "", "factor");
  const CLI::Validator overlap(
      [](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value >= 0.0 && value <= 1.0) return {};
        return "needs a number from 0 to 1, not '" + text + "'";
      },
      "", "number");
  app.add_option("scenes", options.scenes, "Label scene images (PGM or PNG)")
      ->required()
      ->type_name("SCENE");
  app.add_option("--model", options.model, "Working directory of the training run")
      ->type_name("DIR")
      ->capture_default_str();
  // The check applies to a number the user gives, not to the initial kAllRounds, so "all rounds"
  // is chosen by leaving the option out; 0 is refused.
  app.add_option("--rounds", options.rounds,
                 "Use the first R rounds of the last run (default: all of them)")
      ->type_name("R")
      ->check(WholeNumber(1, 1 << 30));
  app.add_option("--step", options.detector.step, "Pixels between neighbouring windows")
      ->type_name("S")
      ->check(WholeNumber(1, 1 << 20))
      ->capture_default_str();
  // The delimiter lets one argument carry several factors: 0.5,1 is stored as two entries. Repeats
  // are still in the list after the parse and are taken out in ReadInputs.
  app.add_option("--scales", options.detector.scales,
                 "Resampling factors, comma-separated (repeats are taken once)")
      ->type_name("F,...")
      ->delimiter(',')
      ->check(scale)
      ->capture_default_str();
  app.add_option("--threshold", options.detector.threshold,
                 "Least score of a detection (0: the training rule)")
      ->type_name("T")
      ->check(FiniteNumber())
      ->capture_default_str();
  app.add_option("--nms", options.detector.maxOverlap,
                 "Largest intersection over union of two kept detections")
      ->type_name("O")
      ->check(overlap)
      ->capture_default_str();
  app.add_option("--detections", options.detectionsPath, "Detections CSV (default: stdout)")
      ->type_name("FILE");
  app.add_option("--score-map", options.scoreMapPath, "Score of every window, CSV")
      ->type_name("FILE");
  app.add_option("--truth", options.truthPath, "True boxes CSV: precision, recall, AP")
      ->type_name("FILE");
  app.add_option("--picture-dir", options.pictureDir, "Directory for a PNG per scene")
      ->type_name("DIR");
  app.add_option("--reject", options.rejectPath,
                 "Rejection trace: windows below its partial score at a round stop there")
      ->type_name("TRACE");
  app.add_flag("--neighbour-means", options.detector.neighbourMeans,
               "Detect and rank windows by the mean score of each and its 8 neighbours 4 pixels "
               "away");
  app.add_option("--threads", options.detector.threads, "Worker threads (default: the CPUs)")
      ->type_name("T")
      ->check(WholeNumber(1, 1024));
  app.footer(kFooter);
}

// The caller picks the precision: %.17g lets a double be read back exactly and is used for scores,
// %.10g is shorter and serves coordinates and scales. The longest %.17g text has 24 characters, so
// 40 leave room.
std::string Number(const char* format, double value) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A scene carries its own path because unusable scenes are dropped from the list, after which its
// position no longer matches that on the command line. The image may be empty after detection when
// no picture is wanted.
struct Scene {
  std::string path;
  GrayImage image;
  std::vector<Box> truth;
  SceneResult result;
};

// Rows follow the order of scenes and, within a scene, the order in which the detector lists its
// detections; nothing is sorted here. The path goes through CsvField, since a file name may
// contain a comma or a quote.
std::string DetectionsCsv(const std::vector<Scene>& scenes) {
  std::string csv = "scene,x,y,width,height,scale,score\n";
  for (const Scene& scene : scenes) {
    for (const Detection& found : scene.result.detections) {
      const Box& box = found.box;
      csv += CsvField(scene.path) + "," + Number("%.10g", box.x) + "," + Number("%.10g", box.y) +
             "," + Number("%.10g", box.width) + "," + Number("%.10g", box.height) + "," +
             Number("%.10g", found.scale) + "," + Number("%.17g", found.score) + "\n";
    }
  }
  return csv;
}

// The two optional columns follow from the detector options, with the same conditions for the
// header and the rows, so that the number of fields agrees in every line.
std::string ScoreMapCsv(const std::vector<Scene>& scenes, const DetectorOptions& detector) {
  const int step = detector.step;
  const bool rejecting = !detector.rejection.empty();
  const bool means = detector.neighbourMeans;
  std::string csv = "scene,scale,x,y,score";
  if (rejecting) csv += ",rejected_at";
  if (means) csv += ",neighbour_mean";
  csv += '\n';
  for (const Scene& scene : scenes) {
    const std::string name = CsvField(scene.path);
    for (const ScaleScores& entry : scene.result.scales) {
      // These two fields are the same for a whole scale, so they are formatted once and not again
      // for each window.
      const std::string prefix = name + "," + Number("%.10g", entry.scale) + ",";
      for (int r = 0; r < entry.grid.rows; ++r) {
        for (int c = 0; c < entry.grid.columns; ++c) {
          // Scores are stored row after row: with 5 columns, row 2 and column 3 are at 2 * 5 + 3 =
          // 13. The conversion to size_t comes before the product, so a large grid does not
          // overflow int. With a step of 8 this window's origin is x = 24, y = 16.
          const std::size_t at = std::size_t(r) * entry.grid.columns + c;
          csv += prefix + std::to_string(c * step) + "," + std::to_string(r * step) + "," +
                 Number("%.17g", entry.scores[at]);
          if (rejecting) {
            csv += ',';
            csv += std::to_string(entry.rejectedAt[at]);
          }
          if (means) {
            csv += ',';
            // A rejected window has no mean.
            if (!std::isnan(entry.means[at])) csv += Number("%.17g", entry.means[at]);
          }
          csv += "\n";
        }
      }
    }
  }
  return csv;
}

// Detections of all scenes go into one evaluation, so a scene with many true boxes weighs more
// than one with few; the result is not an average of values per scene.
std::string QualityText(const std::vector<Scene>& scenes) {
  std::vector<trainer::SceneDetections> pooled;
  pooled.reserve(scenes.size());
  for (const Scene& scene : scenes) pooled.push_back({scene.result.detections, scene.truth});
  const DetectionQuality quality = EvaluateDetections(pooled, kMinimumOverlap);
  char text[400];
  std::snprintf(text, sizeof text,
                "true boxes: %d, detections: %d, true positives: %d, false positives: %d\n"
                "precision: %f\nrecall: %f\n"
                "average precision: %f (IoU >= 0.5, all-point interpolation)\n",
                quality.truthCount, quality.detectionCount, quality.truePositives,
                quality.falsePositives, quality.precision, quality.recall,
                quality.averagePrecision);
  return text;
}

// Warns, naming their lines, of true boxes whose scene is none of the run's.
void WarnOfUnmatchedTruth(const std::string& truthPath, const std::vector<TruthBox>& boxes,
                          const std::vector<int>& lines,
                          const std::vector<std::size_t>& unmatched) {
  if (unmatched.empty()) return;
  constexpr std::size_t kNamed = 3;
  std::vector<std::string> named;
  std::string list;
  for (const std::size_t b : unmatched) {
    if (named.size() == kNamed) break;
    // A scene is named once, with the line of its first unmatched box, however many boxes it has.
    // Five boxes of two foreign scenes thus give the count 5 but two entries in the list.
    if (std::find(named.begin(), named.end(), boxes[b].scene) != named.end()) continue;
    named.push_back(boxes[b].scene);
    list += (list.empty() ? "" : ", ") +
            ("line " + std::to_string(lines[b]) + " (" + boxes[b].scene + ")");
  }
  std::fprintf(stderr,
               "detect: warning: %s: %zu true box%s of scenes not given to this run, not "
               "counted: %s%s\n",
               truthPath.c_str(), unmatched.size(), unmatched.size() == 1 ? "" : "es", list.c_str(),
               named.size() == kNamed ? ", ..." : "");
}

// The files written, by the paths given, so that the user can open them.
std::string WrittenText(const Options& options, std::size_t pictures) {
  std::string files;
  const auto add = [&files](const std::string& file) {
    files += (files.empty() ? "" : ", ") + file;
  };
  if (!options.detectionsPath.empty()) add(options.detectionsPath);
  if (!options.scoreMapPath.empty()) add(options.scoreMapPath);
  if (!options.pictureDir.empty()) {
    add(std::to_string(pictures) + (pictures == 1 ? " picture in " : " pictures in ") +
        options.pictureDir);
  }
  return files.empty() ? "" : "detect: wrote " + files + "\n";
}

// Keeps the file name and drops the directory: in/a.pgm becomes a.png in the picture directory.
// The check against the inputs and the writing both use this function, so they agree on the path.
fs::path PicturePath(const Options& options, const std::string& scene) {
  return fs::path(options.pictureDir) / fs::path(scene).filename().replace_extension(".png");
}

// Fails, naming both, when an output would replace an input.
Status CheckOutputsAreNotInputs(const Options& options) {
  std::vector<fs::path> inputs = ModelFilePaths(options.model);
  if (!options.truthPath.empty()) inputs.push_back(options.truthPath);
  if (!options.rejectPath.empty()) inputs.push_back(options.rejectPath);
  // The scenes count as inputs too: with --picture-dir set to the directory of a PNG scene, its
  // picture would have the scene's own path and overwrite it.
  inputs.insert(inputs.end(), options.scenes.begin(), options.scenes.end());
  std::vector<fs::path> outputs;
  if (!options.detectionsPath.empty()) outputs.push_back(options.detectionsPath);
  if (!options.scoreMapPath.empty()) outputs.push_back(options.scoreMapPath);
  if (!options.pictureDir.empty()) {
    for (const std::string& scene : options.scenes) outputs.push_back(PicturePath(options, scene));
  }
  return RefuseOutputsOverInputs(inputs, outputs);
}

// Reads and checks every input but the scenes (ReadAndDetect's), failing for
// the first that cannot be used; truth gets each scene's true boxes.
Status ReadInputs(Options& options, Model& model, SceneTruth& truth) {
  // This check works on paths alone, so it comes before the model and the other files are read.
  if (Status checked = CheckOutputsAreNotInputs(options); !checked.ok()) return checked;
  if (Status loaded = LoadModel(options.model, options.rounds, model, options.detector.threads);
      !loaded.ok()) {
    return loaded;
  }
  if (!options.rejectPath.empty()) {
    RejectionTrace trace;
    if (Status read = ReadRejectionTrace(options.rejectPath, trace); !read.ok()) return read;
    // The floors are applied round by round, so the trace needs exactly one per loaded round. A
    // trace made with another --rounds is refused here instead of being cut or padded.
    if (trace.thresholds.size() != model.features.size()) {
      return Status::Failure(options.rejectPath + ": the trace has " +
                             std::to_string(trace.thresholds.size()) + " rounds, the model " +
                             std::to_string(model.features.size()));
    }
    // From here on a non-empty rejection vector is the sign that windows are rejected early;
    // ReadAndDetect and ScoreMapCsv test it instead of the option's path.
    options.detector.rejection = std::move(trace.thresholds);
  }
  if (!options.truthPath.empty()) {
    std::vector<TruthBox> boxes;
    std::vector<int> lines;
    Status read = ReadTruthCsv(options.truthPath, boxes, lines);
    // The boxes are assigned only after a successful read; a failure of either step is returned
    // below. Boxes of foreign scenes merely cause a warning, so one truth file can serve runs over
    // part of its scenes.
    if (read.ok())
      read = AssignTruthToScenes(options.scenes, options.truthPath, boxes, lines, truth);
    if (!read.ok()) return read;
    WarnOfUnmatchedTruth(options.truthPath, boxes, lines, truth.unmatched);
  }
  // The loop is skipped altogether without --picture-dir. Pictures are named by the stem, so
  // x/a.pgm and y/a.png would both become a.png, and the later one would replace the earlier.
  for (std::size_t i = 0; i < options.scenes.size() && !options.pictureDir.empty(); ++i) {
    for (std::size_t other = 0; other < i; ++other) {
      if (fs::path(options.scenes[other]).stem() == fs::path(options.scenes[i]).stem()) {
        return Status::Failure(options.scenes[i] + " and " + options.scenes[other] +
                               " would have the same picture in " + options.pictureDir);
      }
    }
  }
  // A scale given twice would list its windows twice in the score map and, with
  // --nms 1, its detections twice.
  std::vector<double> distinct;
  // Keeps the first occurrence of each factor and the order given: 1,0.5,1 becomes 1,0.5. The
  // comparison is exact, so factors that differ in the last digit remain separate scales.
  for (const double scale : options.detector.scales) {
    if (std::find(distinct.begin(), distinct.end(), scale) == distinct.end()) {
      distinct.push_back(scale);
    }
  }
  options.detector.scales = distinct;
  return {};
}

// Reads and checks scene i of the command line into scene; the warnings it
// gives and why it cannot be used go to warnings and status.
void ReadScene(const Options& options, std::size_t i, Scene& scene, Status& status,
               std::vector<std::string>& warnings) {
  // The path is set before reading, and the scene's fitness is checked only if the image could be
  // read, so status holds the first reason for a failure. Nothing is printed here, because this
  // runs on several threads at once.
  scene.path = options.scenes[i];
  status = ReadGrayImage(scene.path, scene.image);
  if (status.ok()) status = CheckScene(scene.path, scene.image, options.detector, warnings);
}

// Reads every scene and detects in it. A rejecting scorer leaves too little
// work in one scene to share among many threads, so when there are at least as
// many scenes as threads each thread reads and scores whole scenes, one thread
// to a scene, and lets go of a scene's pixels once it is scored unless a
// picture needs them: the next scene then reuses the memory instead of
// faulting in its own. Otherwise the scenes are decoded in parallel, and then
// scored: the small ones by a thread each when there are enough of them, every
// other scene by all threads. The results do not depend on the way. Each scene
// that cannot be used is reported, in the order given, counted in unusable and
// left out of scenes.
void ReadAndDetect(const Options& options, const ModelPlan& plan, SceneTruth& truth,
                   std::vector<Scene>& scenes, int& unusable) {
  const DetectorOptions& detector = options.detector;
  const int threads = detector.threads;
  const std::size_t count = options.scenes.size();
  // With a trace, 16 scenes on 8 threads are handled as whole scenes; 4 scenes on 8 threads are
  // not, as half of the threads would have nothing to do. Without a trace the second way is taken
  // whatever the count.
  const bool wholeScenes = !detector.rejection.empty() && count >= std::size_t(threads);
  // Sized in advance so that each iteration writes to its own index i and needs no lock. Growing
  // these vectors inside the parallel loops would move elements that other threads are using.
  std::vector<Scene> read(count);
  std::vector<Status> statuses(count);
  std::vector<std::vector<std::string>> warnings(count);
  if (wholeScenes) {
    // Detection runs inside a parallel region here, so its own thread count is set to 1 and the
    // threads are not multiplied.
    DetectorOptions alone = detector;
    alone.threads = 1;
#pragma omp parallel num_threads(threads)
    {
      // Declared inside the parallel region, so each thread has its own and uses it again for the
      // next scene it takes. Sharing one among the threads would mix their working data.
      WindowScoringScratch scratch;
#pragma omp for schedule(dynamic, 1)
      // Scenes are handed out one at a time, since their cost varies with size and content and a
      // fixed split could leave threads idle.
      for (std::size_t i = 0; i < count; ++i) {
        ReadScene(options, i, read[i], statuses[i], warnings[i]);
        if (!statuses[i].ok()) continue;
        read[i].result = DetectInScene(plan, read[i].image, alone, scratch);
        // Assigning an empty image frees the pixels now instead of at the end of the run.
        // WriteScenePicture is the later user of them, which is why they stay when pictures are
        // wanted.
        if (options.pictureDir.empty()) read[i].image = GrayImage{};
      }
    }
  } else {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1)
    for (std::size_t i = 0; i < count; ++i) {
      ReadScene(options, i, read[i], statuses[i], warnings[i]);
    }
  }
  unusable = 0;
  // Runs on one thread after the parallel part, so messages appear in the order of the command
  // line, with a scene's warnings ahead of its error.
  for (std::size_t i = 0; i < count; ++i) {
    for (const std::string& warning : warnings[i]) {
      std::fprintf(stderr, "detect: warning: %s\n", warning.c_str());
    }
    if (!statuses[i].ok()) {
      std::fprintf(stderr, "detect: %s\n", statuses[i].message().c_str());
      ++unusable;
      continue;
    }
    // The true boxes are indexed by command-line position, so they have to be attached here, while
    // i still is that position. Without --truth the list is empty and must not be indexed.
    if (!truth.boxes.empty()) read[i].truth = std::move(truth.boxes[i]);
    scenes.push_back(std::move(read[i]));
  }
  // In this case the results were stored inside the parallel loop and have moved along with their
  // scenes; the pixels may be gone by now, so scoring must not run again.
  if (wholeScenes) return;
  std::vector<GrayView> images;
  // Taken once scenes has its final size, because growing the vector would move the scenes whose
  // images are passed on here.
  for (const Scene& scene : scenes) images.push_back(scene.image);
  std::vector<SceneResult> results(scenes.size());
  DetectInScenes(plan, images, detector, results);
  // Images and results share the order of scenes, so equal indices belong together. Unusable
  // scenes were left out before, and i is no longer the position on the command line.
  for (std::size_t i = 0; i < scenes.size(); ++i) scenes[i].result = std::move(results[i]);
}

// Files are written first and standard output comes last, so a failed file write returns before
// any detections have been printed. The first failure ends the function; files finished before it
// stay.
Status WriteOutputs(const Options& options, const std::vector<Scene>& scenes) {
  if (!options.scoreMapPath.empty()) {
    if (Status written =
            WriteFileAtomically(options.scoreMapPath, ScoreMapCsv(scenes, options.detector));
        !written.ok()) {
      return written;
    }
  }
  const std::string detections = DetectionsCsv(scenes);
  if (!options.detectionsPath.empty()) {
    if (Status written = WriteFileAtomically(options.detectionsPath, detections); !written.ok()) {
      return written;
    }
  }
  if (!options.pictureDir.empty()) {
    std::error_code made;
    // For a directory that already exists, create_directories returns false without setting an
    // error, so the return value alone does not mean failure; the error code has to be set as
    // well.
    if (!fs::create_directories(options.pictureDir, made) && made) {
      return Status::Failure("cannot create " + options.pictureDir + ": " + made.message(),
                             made.value());
    }
    for (const Scene& scene : scenes) {
      if (Status written = WriteScenePicture(PicturePath(options, scene.path), scene.image,
                                             scene.result.detections, scene.truth);
          !written.ok()) {
        return written;
      }
    }
  }
  // When the detections go to standard output, the quality figures and the list of files below go
  // to standard error, so that a program reading the CSV from a pipe gets nothing else mixed in.
  if (options.detectionsPath.empty()) WriteStandardOutput(detections);
  if (!options.truthPath.empty()) {
    if (options.detectionsPath.empty()) {
      std::fputs(QualityText(scenes).c_str(), stderr);
    } else {
      WriteStandardOutput(QualityText(scenes));
    }
  }
  if (options.detectionsPath.empty()) {
    std::fputs(WrittenText(options, scenes.size()).c_str(), stderr);
  } else {
    WriteStandardOutput(WrittenText(options, scenes.size()));
  }
  return {};
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  // Called ahead of the parser, the model and the scenes, so that it is in force before the large
  // blocks of memory are allocated and freed.
  KeepFreedMemoryForReuse();
  CLI::App app{"Finds the windows of the positive class in label scenes with a trained model.",
               "detect"};
  Options options;
  AddOptions(app, options);
  AddInputCaps(
      app, {kModelFileCap, kLookupTableFileCap, kImageFileCap, kTruthFileCap, kRejectionTraceCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  Model model;
  SceneTruth truth;
  if (const Status read = ReadInputs(options, model, truth); !read.ok()) {
    std::fprintf(stderr, "detect: %s\n", read.message().c_str());
    return 1;
  }
  // Made once and then shared by all scenes and threads, which receive it as const. The model is
  // declared before the plan and so outlives it.
  const ModelPlan plan = PlanModel(model);
  std::vector<Scene> scenes;
  int unusable = 0;
  ReadAndDetect(options, plan, truth, scenes, unusable);
  // Nothing is written when no scene could be used, so existing output files are not replaced by
  // empty ones. The reason for each scene has already been printed by ReadAndDetect.
  if (scenes.empty()) return 1;
  if (const Status written = WriteOutputs(options, scenes); !written.ok()) {
    std::fprintf(stderr, "detect: %s\n", written.message().c_str());
    return 1;
  }
  // Tested after the outputs are written: the usable scenes have their results on disk or on
  // standard output, and the exit status still tells a script that some are absent.
  if (unusable > 0) {
    std::fprintf(stderr, "detect: %d of %zu scenes could not be used\n", unusable,
                 options.scenes.size());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("detect", trainer::ToolThreads::kTeams, Main, argc, argv);
}
