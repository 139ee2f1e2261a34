// Finds the windows of the positive class in label scenes with a trained model:
//   detect [--model DIR] [--rounds R] [--step S] [--scales F,...] [--threshold T]
//          [--nms O] [--detections FILE] [--score-map FILE] [--truth FILE]
//          [--picture-dir DIR] [--threads T] SCENE...
// Every input is read and checked before anything is written; each output file
// is written whole under a temporary name and renamed.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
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
#include "detect/detection_quality.h"
#include "detect/detector.h"
#include "detect/resample.h"
#include "detect/scene_picture.h"
#include "model/model_loader.h"
#include "samples/truth_csv.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// The largest resampled scene: a bound on memory, under 1 GB of shared tables.
constexpr double kMaxResampledPixels = 32.0 * 1024 * 1024;
constexpr double kMaxScale = 16.0;
constexpr double kMinimumOverlap = 0.5;

constexpr char kFooter[] = R"(
Each SCENE is an 8-bit label image, PGM (P5) or PNG (greyscale, or palette:
the index is the label), as import_images reads them, at least 64 x 128 pixels
at one of the scales.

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
  --truth       the true boxes (CSV scene,x,y,width,height; scene is the image's
                file name); prints precision, recall and average precision at
                intersection over union 0.5 over all scenes together: greedy
                matching by descending score, each true box matched at most once,
                and the area under the precision-recall curve with all-point
                interpolation. To standard output, or standard error when the
                detections go to standard output.
  --picture-dir a PNG per scene (its file name with .png): the labels in a fixed
                palette, detections and their scores in yellow, true boxes in cyan

Exit status: 0 on success, 1 when an input cannot be used or an output cannot be
written (with a message naming it), 2 for a command line that does not parse.
)";

struct Options {
  std::string model = ".";
  int rounds = kAllRounds;
  DetectorOptions detector;
  std::string detectionsPath;
  std::string scoreMapPath;
  std::string truthPath;
  std::string pictureDir;
  std::vector<std::string> scenes;
};

// The whole text as a finite decimal number.
bool ParseFinite(const std::string& text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

void AddOptions(CLI::App& app, Options& options) {
  options.detector.threads = AvailableCpuCount();
  const CLI::Validator scale(
      [](std::string& text) -> std::string {
        double value = 0;
        if (ParseFinite(text, value) && value > 0.0 && value <= kMaxScale) return {};
        return "needs factors above 0 and at most 16, not '" + text + "'";
      },
      "", "factor");
  const CLI::Validator finite(
      [](std::string& text) -> std::string {
        double value = 0;
        return ParseFinite(text, value) ? "" : "needs a finite number, not '" + text + "'";
      },
      "", "number");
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
  app.add_option("--rounds", options.rounds,
                 "Use the first R rounds of the last run (default: all of them)")
      ->type_name("R")
      ->check(WholeNumber(1, 1 << 30));
  app.add_option("--step", options.detector.step, "Pixels between neighbouring windows")
      ->type_name("S")
      ->check(WholeNumber(1, 1 << 20))
      ->capture_default_str();
  app.add_option("--scales", options.detector.scales,
                 "Resampling factors, comma-separated (repeats are taken once)")
      ->type_name("F,...")
      ->delimiter(',')
      ->check(scale)
      ->capture_default_str();
  app.add_option("--threshold", options.detector.threshold,
                 "Least score of a detection (0: the training rule)")
      ->type_name("T")
      ->check(finite)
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
  app.add_option("--threads", options.detector.threads, "Worker threads (default: the CPUs)")
      ->type_name("T")
      ->check(WholeNumber(1, 1024));
  app.footer(kFooter);
}

std::string Number(const char* format, double value) {
  char text[40];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A CSV field, quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

struct Scene {
  std::string path;
  GrayImage image;
  std::vector<Box> truth;
  SceneResult result;
};

// Fails, naming the scene, when it cannot be used at these scales.
Status CheckScene(const Scene& scene, const DetectorOptions& options) {
  bool anyWindow = false;
  for (const double scale : options.scales) {
    const int width = ResampledLength(scene.image.width, scale);
    const int height = ResampledLength(scene.image.height, scale);
    if (double(width) * height > kMaxResampledPixels) {
      return Status::Failure(scene.path + ": at scale " + Number("%g", scale) +
                             " the scene would be " + std::to_string(width) + " x " +
                             std::to_string(height) +
                             " pixels, more than the detector resamples to");
    }
    anyWindow = anyWindow || GridSize(width, height, options.step).columns > 0;
  }
  if (!anyWindow) {
    return Status::Failure(scene.path + ": the scene is " + std::to_string(scene.image.width) +
                           " x " + std::to_string(scene.image.height) +
                           " pixels, smaller than a 64 x 128 window at every scale");
  }
  return {};
}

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

std::string ScoreMapCsv(const std::vector<Scene>& scenes, int step) {
  std::string csv = "scene,scale,x,y,score\n";
  for (const Scene& scene : scenes) {
    const std::string name = CsvField(scene.path);
    for (const ScaleScores& entry : scene.result.scales) {
      const std::string prefix = name + "," + Number("%.10g", entry.scale) + ",";
      for (int r = 0; r < entry.grid.rows; ++r) {
        for (int c = 0; c < entry.grid.columns; ++c) {
          csv += prefix + std::to_string(c * step) + "," + std::to_string(r * step) + "," +
                 Number("%.17g", entry.scores[std::size_t(r) * entry.grid.columns + c]) + "\n";
        }
      }
    }
  }
  return csv;
}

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

// Reads and checks every input. Fails for the first that cannot be used.
Status ReadInputs(Options& options, Model& model, std::vector<Scene>& scenes) {
  if (Status loaded = LoadModel(options.model, options.rounds, model); !loaded.ok()) return loaded;
  std::vector<TruthBox> truth;
  if (!options.truthPath.empty()) {
    if (Status read = ReadTruthCsv(options.truthPath, truth); !read.ok()) return read;
  }
  // A scale given twice would list its windows twice in the score map and, with
  // --nms 1, its detections twice.
  std::vector<double> distinct;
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
    if (read.ok()) read = CheckScene(scene, options.detector);
    if (!read.ok()) return read;
    const std::string name = fs::path(path).filename().string();
    for (std::size_t other = 0; other + 1 < scenes.size(); ++other) {
      if (!options.pictureDir.empty() &&
          fs::path(scenes[other].path).stem() == fs::path(path).stem()) {
        return Status::Failure(path + " and " + scenes[other].path +
                               " would have the same picture in " + options.pictureDir);
      }
    }
    for (const TruthBox& box : truth) {
      if (box.scene == name) scene.truth.push_back(box.box);
    }
  }
  return {};
}

Status WriteOutputs(const Options& options, const std::vector<Scene>& scenes) {
  if (!options.scoreMapPath.empty()) {
    if (Status written =
            WriteFileAtomically(options.scoreMapPath, ScoreMapCsv(scenes, options.detector.step));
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
    if (!fs::create_directories(options.pictureDir, made) && made) {
      return Status::Failure("cannot create " + options.pictureDir + ": " + made.message(),
                             made.value());
    }
    for (const Scene& scene : scenes) {
      const fs::path picture =
          fs::path(options.pictureDir) / fs::path(scene.path).filename().replace_extension(".png");
      if (Status written =
              WriteScenePicture(picture, scene.image, scene.result.detections, scene.truth);
          !written.ok()) {
        return written;
      }
    }
  }
  if (options.detectionsPath.empty()) std::fputs(detections.c_str(), stdout);
  if (!options.truthPath.empty()) {
    std::fputs(QualityText(scenes).c_str(), options.detectionsPath.empty() ? stderr : stdout);
  }
  std::fputs(WrittenText(options, scenes.size()).c_str(),
             options.detectionsPath.empty() ? stderr : stdout);
  return {};
}

}  // namespace

}  // namespace trainer

int main(int argc, char** argv) {
  using namespace trainer;
  CLI::App app{"Finds the windows of the positive class in label scenes with a trained model.",
               "detect"};
  Options options;
  AddOptions(app, options);
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return *status;
  Model model;
  std::vector<Scene> scenes;
  if (const Status read = ReadInputs(options, model, scenes); !read.ok()) {
    std::fprintf(stderr, "detect: %s\n", read.message().c_str());
    return 1;
  }
  const ModelPlan plan = PlanModel(model);
  WindowScoringScratch scratch;
  for (Scene& scene : scenes) {
    scene.result = DetectInScene(plan, scene.image, options.detector, scratch);
  }
  if (const Status written = WriteOutputs(options, scenes); !written.ok()) {
    std::fprintf(stderr, "detect: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
