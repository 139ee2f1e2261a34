// The Python module windowboost: a trained model's window scores and
// detections on numpy label arrays, computed by the same libraries as
// score_model and detect and so with the same bits, and the project's
// generator of windows and scenes. Every computation runs with the GIL
// released, on the threads the programs would use.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/atomic_file.h"
#include "common/constants.h"
#include "common/cpu_count.h"
#include "detect/detection_quality.h"
#include "detect/detector.h"
#include "detect/scene_check.h"
#include "detect/window_array_scores.h"
#include "model/model_loader.h"
#include "python/label_arrays.h"
#include "python/loaded_model.h"
#include "python/refusal.h"
#include "python/traces.h"
#include "python/training.h"
#include "python/window_samples.h"
#include "samples/sample_scene.h"
#include "samples/scene_generator.h"

namespace trainer::python {

namespace {

// A detection as a row of the structured array detect() returns.
struct DetectionRow {
  double x;
  double y;
  double width;
  double height;
  double scale;
  double score;
};

struct BoxRow {
  double x;
  double y;
  double width;
  double height;
};

// The programs' --threads: all available CPUs unless told.
int Threads(std::optional<int> threads) {
  if (!threads) return AvailableCpuCount();
  if (*threads < 1 || *threads > 1024) {
    throw py::value_error("threads must be 1 ... 1024, not " + std::to_string(*threads));
  }
  return *threads;
}

int Step(int step) {
  if (step < 1 || step > (1 << 20)) {
    throw py::value_error("step must be 1 ... 1048576, not " + std::to_string(step));
  }
  return step;
}

bool IsScale(double scale) {
  return scale > 0.0 && scale <= kMaxScale;
}

// detect's --scales: each above 0 and at most 16, a repeated one taken once.
std::vector<double> Scales(const std::vector<double>& given) {
  if (given.empty()) throw py::value_error("scales must hold at least one factor");
  std::vector<double> distinct;
  for (const double scale : given) {
    if (!IsScale(scale)) {
      throw py::value_error("scales must be factors above 0 and at most 16, not " +
                            py::repr(py::float_(scale)).cast<std::string>());
    }
    if (std::find(distinct.begin(), distinct.end(), scale) == distinct.end()) {
      distinct.push_back(scale);
    }
  }
  return distinct;
}

// The scene as the detector reads it. A C-contiguous uint8 array is read in
// place (every 8-bit label is its own nearest 0 ... 255), any other is copied as
// ReadSceneLabels takes labels.
struct SceneLabels {
  LabelArray labels;  // holds the buffer read in place
  GrayImage copy;     // empty when the labels are read in place

  GrayView View() const {
    if (labels.type != LabelType::kUint8) return copy;
    return {static_cast<int>(labels.array.shape(1)), static_cast<int>(labels.array.shape(0)),
            static_cast<const std::uint8_t*>(labels.array.data())};
  }
};

// The scene checked for the options as detect checks a scene file.
SceneLabels Scene(py::handle scene, const DetectorOptions& options) {
  SceneLabels result{PrepareLabels(scene, "scene", 2), {}};
  const py::array& array = result.labels.array;
  constexpr py::ssize_t kLargestSide = std::numeric_limits<int>::max();
  if (array.shape(0) > kLargestSide || array.shape(1) > kLargestSide) {
    throw py::value_error("scene has more rows or columns than a scene image may have");
  }
  // Its size is checked before its labels are read.
  const GrayView size{static_cast<int>(array.shape(1)), static_cast<int>(array.shape(0)), nullptr};
  std::vector<std::string> warnings;
  Status checked = CheckScene("scene", size, options, warnings);
  // detect's warnings of scales without a window, as Python warnings.
  for (const std::string& warning : warnings) {
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
  }
  if (checked.ok() && result.labels.type != LabelType::kUint8) {
    const py::gil_scoped_release unlocked;
    checked = ReadSceneLabels(result.labels, result.copy);
  }
  ThrowIfFailed(checked);
  return result;
}

py::array_t<DetectionRow> DetectionArray(const std::vector<Detection>& detections) {
  py::array_t<DetectionRow> rows(static_cast<py::ssize_t>(detections.size()));
  auto row = rows.mutable_unchecked<1>();
  for (std::size_t i = 0; i < detections.size(); ++i) {
    const Detection& d = detections[i];
    row(i) = {d.box.x, d.box.y, d.box.width, d.box.height, d.scale, d.score};
  }
  return rows;
}

py::array_t<double> Scores(LoadedModel& model, py::handle windows, bool staged,
                           std::optional<int> threads) {
  const LabelArray labels = PrepareWindows(windows, "windows");
  const int threadCount = Threads(threads);
  const auto count = static_cast<std::size_t>(labels.array.shape(0));
  const auto rounds = static_cast<py::ssize_t>(model.plan().roundFeature.size());
  py::array_t<double> scores = staged ? py::array_t<double>({py::ssize_t(count), rounds})
                                      : py::array_t<double>(py::ssize_t(count));
  const std::span<double> out(scores.mutable_data(), std::size_t(scores.size()));
  Status scored;
  {
    const py::gil_scoped_release unlocked;
    scored = VisitLabels(labels, [&](const auto* data) {
      return ScoreLabelWindows(model.plan(), LabelWindows{data, count}, staged, threadCount, out);
    });
  }
  ThrowIfFailed(scored);
  return scores;
}

py::array_t<DetectionRow> Detect(LoadedModel& model, py::handle scene, int step,
                                 const std::vector<double>& scales, double threshold, double nms,
                                 py::handle trace, bool neighbourMeans,
                                 std::optional<int> threads) {
  DetectorOptions options;
  options.step = Step(step);
  options.scales = Scales(scales);
  if (!std::isfinite(threshold)) throw py::value_error("threshold must be a finite number");
  if (!(nms >= 0.0 && nms <= 1.0)) throw py::value_error("nms must be a number from 0 to 1");
  options.threshold = threshold;
  options.maxOverlap = nms;
  options.threads = Threads(threads);
  options.rejection = RejectionThresholds(trace, model);
  options.neighbourMeans = neighbourMeans;
  const SceneLabels labels = Scene(scene, options);
  const GrayView image = labels.View();
  SceneResult result;
  {
    const py::gil_scoped_release unlocked;
    LoadedModel::Lease lease(model);
    result = DetectInScene(model.plan(), image, options, lease.scratch());
  }
  return DetectionArray(result.detections);
}

py::object ScoreMap(LoadedModel& model, py::handle scene, int step, double scale, py::handle trace,
                    std::optional<int> threads) {
  DetectorOptions options;
  options.step = Step(step);
  if (!IsScale(scale)) {
    throw py::value_error("scale must be a factor above 0 and at most 16, not " +
                          py::repr(py::float_(scale)).cast<std::string>());
  }
  options.scales = {scale};
  options.threads = Threads(threads);
  options.rejection = RejectionThresholds(trace, model);
  const SceneLabels labels = Scene(scene, options);
  const GrayView image = labels.View();
  std::vector<ScaleScores> scored;
  {
    const py::gil_scoped_release unlocked;
    LoadedModel::Lease lease(model);
    // With a trace, the map is the one detect --reject --score-map writes.
    scored = options.rejection.empty()
                 ? ScoreScene(model.plan(), image, options.scales, options.step, options.threads,
                              lease.scratch())
                 : DetectInScene(model.plan(), image, options, lease.scratch()).scales;
  }
  // CheckScene has made sure that a window fits.
  ScaleScores& map = scored.front();
  const std::vector<py::ssize_t> shape{map.grid.rows, map.grid.columns};
  py::array_t<double> scores(shape);
  std::copy(map.scores.begin(), map.scores.end(), scores.mutable_data());
  if (options.rejection.empty()) return scores;
  py::array_t<std::int32_t> rejectedAt(shape);
  std::copy(map.rejectedAt.begin(), map.rejectedAt.end(), rejectedAt.mutable_data());
  return py::make_tuple(scores, rejectedAt);
}

std::shared_ptr<LoadedModel> Load(const std::string& directory, std::optional<int> rounds) {
  if (rounds && (*rounds < 1 || *rounds > kMaxRounds)) {
    throw py::value_error("rounds must be 1 ... 10000000, not " + std::to_string(*rounds));
  }
  Model model;
  Status loaded;
  {
    const py::gil_scoped_release unlocked;
    loaded = LoadModel(directory, rounds.value_or(kAllRounds), model);
  }
  ThrowIfFailed(loaded);
  return std::make_shared<LoadedModel>(directory, std::move(model));
}

py::array_t<std::uint8_t> GenerateWindows(int count, bool positive, std::uint64_t seed, int first) {
  if (count < 0 || first < 0) throw py::value_error("count and first must not be negative");
  py::array_t<std::uint8_t> windows(
      {py::ssize_t(count), py::ssize_t(kImageHeight), py::ssize_t(kImageWidth)});
  std::uint8_t* out = windows.mutable_data();
  {
    const py::gil_scoped_release unlocked;
#pragma omp parallel for schedule(dynamic, 8)
    for (int i = 0; i < count; ++i) {
      SceneImage image;
      DrawScene(seed, positive, first + i, image);
      std::copy(image.begin(), image.end(), out + std::size_t(i) * kPixelCount);
    }
  }
  return windows;
}

py::tuple GeneratedSceneArrays(int width, int height, int people, const std::vector<double>& sizes,
                               std::uint64_t seed, int index) {
  SceneSetOptions options;
  options.count = 1;
  options.width = width;
  options.height = height;
  options.people = people;
  options.sizes = sizes;
  options.seed = seed;
  if (index < 0) throw py::value_error("index must not be negative");
  ThrowIfFailed(CheckSceneSetOptions(options));
  GeneratedScene scene;
  {
    const py::gil_scoped_release unlocked;
    scene = trainer::GenerateScene(SceneSeed(seed, index), width, height, people, sizes);
  }
  py::array_t<std::uint8_t> labels({py::ssize_t(height), py::ssize_t(width)});
  std::copy(scene.image.pixels.begin(), scene.image.pixels.end(), labels.mutable_data());
  py::array_t<BoxRow> truth(static_cast<py::ssize_t>(scene.truth.size()));
  auto row = truth.mutable_unchecked<1>();
  for (std::size_t i = 0; i < scene.truth.size(); ++i) {
    const Box& box = scene.truth[i];
    row(i) = {box.x, box.y, box.width, box.height};
  }
  return py::make_tuple(labels, truth);
}

// A structured array's field as doubles.
std::vector<double> Field(const py::handle rows, const char* name) {
  const py::module_ numpy = py::module_::import("numpy");
  const auto values =
      numpy.attr("ascontiguousarray")(rows[py::str(name)], "float64").cast<py::array_t<double>>();
  return {values.data(), values.data() + values.size()};
}

std::vector<Box> Boxes(const py::handle rows) {
  const std::vector<double> x = Field(rows, "x");
  const std::vector<double> y = Field(rows, "y");
  const std::vector<double> width = Field(rows, "width");
  const std::vector<double> height = Field(rows, "height");
  std::vector<Box> boxes;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!(width[i] >= 0 && height[i] >= 0)) {
      throw py::value_error("box " + std::to_string(i) + " has a negative width or height");
    }
    boxes.push_back({x[i], y[i], width[i], height[i]});
  }
  return boxes;
}

py::dict Evaluate(const py::handle detections, const py::handle truth, double minOverlap) {
  if (!(minOverlap > 0.0 && minOverlap <= 1.0)) {
    throw py::value_error("min_overlap must be above 0 and at most 1");
  }
  const std::vector<Box> boxes = Boxes(detections);
  const std::vector<double> score = Field(detections, "score");
  const std::vector<double> scale = Field(detections, "scale");
  std::vector<Detection> found;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (std::isnan(score[i])) throw py::value_error("a detection's score is NaN");
    found.push_back({boxes[i], score[i], scale[i]});
  }
  const std::vector<Box> truthBoxes = Boxes(truth);
  DetectionQuality quality;
  {
    const py::gil_scoped_release unlocked;
    quality = EvaluateDetections(found, truthBoxes, minOverlap);
  }
  py::dict result;
  result["truth_count"] = quality.truthCount;
  result["detection_count"] = quality.detectionCount;
  result["true_positives"] = quality.truePositives;
  result["false_positives"] = quality.falsePositives;
  result["precision"] = quality.precision;
  result["recall"] = quality.recall;
  result["average_precision"] = quality.averagePrecision;
  return result;
}

std::shared_ptr<LoadedModel> Train(py::handle positives, py::handle negatives, int rounds,
                                   py::handle directory, std::optional<int> threads,
                                   py::object progress, bool overwrite) {
  const auto path = py::module_::import("os").attr("fspath")(directory).cast<std::string>();
  if (path.empty()) throw py::value_error("directory must not be empty");
  return TrainOnWindows({.positives = positives,
                         .negatives = negatives,
                         .rounds = rounds,
                         .directory = path,
                         .threads = Threads(threads),
                         .progress = std::move(progress),
                         .overwrite = overwrite});
}

template <typename Value>
py::array_t<Value> ArrayOf(const std::vector<Value>& values) {
  py::array_t<Value> array(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), array.mutable_data());
  return array;
}

}  // namespace

}  // namespace trainer::python

PYBIND11_MODULE(windowboost, m) {
  using namespace trainer;
  using namespace trainer::python;
  using namespace pybind11::literals;
  PYBIND11_NUMPY_DTYPE(DetectionRow, x, y, width, height, scale, score);
  PYBIND11_NUMPY_DTYPE(BoxRow, x, y, width, height);

  m.doc() = R"(Boosted window models on numpy label arrays.

A model a training run left in a working directory scores 64 x 128 label
windows and finds windows of the positive class in larger label scenes, with
exactly the numbers the programs score_model and detect give for the same
windows and scenes written as files. Labels are integers; a window or scene
may hold the labels a sample file may hold, -10 ... 260.)";

  py::register_exception<Refusal>(m, "Error").doc() =
      "An input the programs would refuse too, with the programs' message.";

  py::dict sizes;
  sizes["positives"] = TRAINER_POSITIVE_COUNT;
  sizes["negatives"] = TRAINER_NEGATIVE_COUNT;
  sizes["rounds"] = TRAINER_ROUNDS;
  sizes["sample_root"] = TRAINER_SAMPLE_ROOT;
  m.attr("TRAINER_SIZES") = sizes;

  py::class_<LoadedModel, std::shared_ptr<LoadedModel>>(m, "Model", R"(A whole trained model.

Made by load_model(). Safe to use from several Python threads at once.)")
      .def_property_readonly("directory", &LoadedModel::directory,
                             "The training run's working directory the model was read from.")
      .def_property_readonly(
          "rounds", [](const LoadedModel& model) { return model.model().features.size(); },
          "The number of rounds read.")
      .def_property_readonly(
          "features", [](const LoadedModel& model) { return ArrayOf(model.model().features); },
          "Each round's feature index (0 ... 120785), an int32 array.")
      .def_property_readonly(
          "overlaps", [](const LoadedModel& model) { return ArrayOf(model.model().overlaps); },
          "Each round's overlap of its feature's class histograms, as stored.")
      .def_property_readonly(
          "tables",
          [](const LoadedModel& model) {
            const auto& tables = model.model().tables;
            py::array_t<double> array(
                {py::ssize_t(tables.size()), py::ssize_t(kFeatureBins), py::ssize_t(2)});
            auto out = array.mutable_unchecked<3>();
            for (std::size_t r = 0; r < tables.size(); ++r) {
              for (int b = 0; b < kFeatureBins; ++b) {
                out(r, b, 0) = tables[r].bins[b].pos;
                out(r, b, 1) = tables[r].bins[b].neg;
              }
            }
            return array;
          },
          "Each round's look-up table as stored, shape (rounds, 16, 2): the positive and\n"
          "the negative share of every feature bin.")
      .def_property_readonly(
          "trainer_sizes", [](const LoadedModel&) { return py::none(); },
          "The sizes of the training that made the model, when the model says; the\n"
          "trainer's files do not, so None for them (the sizes this build's trainer\n"
          "program was compiled with are windowboost.TRAINER_SIZES).")
      .def("__repr__",
           [](const LoadedModel& model) {
             return "<windowboost.Model of " + std::to_string(model.model().features.size()) +
                    " rounds from " + model.directory() + ">";
           })
      .def("score", &Scores, "windows"_a, "staged"_a = false, py::kw_only(),
           "threads"_a = py::none(),
           R"(Scores label windows.

windows: an integer array of shape (N, 128, 64), window i's pixel (x, y) at
[i, y, x]; labels -10 ... 260. A C-contiguous uint8 array (or any C-contiguous
array of native integers) is read where it lies, without a copy.
staged: also give the score after each round.
threads: worker threads (default: the available CPUs); the scores do not
depend on it.

Returns float64 scores of shape (N,), or (N, rounds) when staged, column r
holding the score of rounds 1 ... r + 1: bit for bit the scores score_model
gives the same windows written as sample files.

Raises windowboost.Error for a label outside -10 ... 260 (naming the window and
pixel, as the sample reader names a file and line), TypeError for an array
that is not of integers, ValueError for another shape.)")
      .def("detect", &Detect, "scene"_a, "step"_a = 8, "scales"_a = std::vector<double>{1.0},
           "threshold"_a = 0.0, "nms"_a = 0.5, "trace"_a = py::none(), py::kw_only(),
           "neighbour_means"_a = false, "threads"_a = py::none(),
           R"(Finds the windows of the positive class in a label scene, as detect does.

scene: a 2-D integer array (rows, columns) of labels -10 ... 260.
step: pixels between neighbouring windows.
scales: resampling factors (above 0, at most 16); a repeated one is taken once.
threshold: the least score of a detection.
nms: the largest intersection over union of two kept detections.
trace: a rejection trace for the model, as a path (what detect --reject reads)
or a Trace (load_trace, calibrate_trace): a window whose score after a round
is below the trace's floor there stops there and is never a detection.
neighbour_means: detect and rank each window by the mean of its own score and
those of its neighbours 4 pixels away (detect --neighbour-means; with a trace,
a kept window's mean is its mean without one).
threads: worker threads (default: the available CPUs).

Returns a structured array with the fields x, y, width, height, scale and
score (float64), by descending score: the rows of detect's detections CSV for
the same scene (with the same --reject trace or --neighbour-means), bit for bit. A trace of another
number of rounds than the model raises windowboost.Error with detect's message. Raises windowboost.Error for a scene smaller than
a window at every scale (with detect's message, the scene named "scene") or a
label out of range.)")
      .def("score_map", &ScoreMap, "scene"_a, "step"_a = 8, "scale"_a = 1.0, "trace"_a = py::none(),
           py::kw_only(), "threads"_a = py::none(),
           R"(The score of every window of the scene resampled by scale.

Returns a float64 array of shape (rows, columns) whose element [r, c] is the
score of the window at (c * step, r * step) of the resampled scene: detect's
score map for the scene at that scale, bit for bit.

With a trace (as detect() takes it) returns (scores, rejected_at): a rejected
window's score is its partial score at the round that rejected it, and the
int32 array rejected_at holds that round (1-based), 0 for a window scored
through every round: the score and rejected_at columns of detect --reject
--score-map.)");

  py::class_<LoadedTrace, std::shared_ptr<LoadedTrace>>(m, "Trace", R"(A rejection trace.

Made by load_trace() or calibrate_trace(); detect() and score_map() take it as
trace=.)")
      .def_property_readonly(
          "thresholds", [](const LoadedTrace& t) { return ArrayOf(t.trace.thresholds); },
          "Each round's least partial score a window keeps to go on, float64.")
      .def_property_readonly(
          "model", [](const LoadedTrace& t) { return t.trace.model; },
          "The model's working directory it was calibrated for.")
      .def_property_readonly(
          "calibration_set", [](const LoadedTrace& t) { return t.trace.calibrationSet; },
          "The positives it was calibrated on, as named.")
      .def_property_readonly(
          "training_positives", [](const LoadedTrace& t) { return t.trace.trainingPositives; },
          "Whether those were the model's own training positives.")
      .def_property_readonly(
          "positives", [](const LoadedTrace& t) { return t.trace.positives; },
          "Positive windows scored.")
      .def_property_readonly(
          "reaching", [](const LoadedTrace& t) { return t.trace.reaching; },
          "Those whose full score reaches the threshold.")
      .def_property_readonly(
          "kept", [](const LoadedTrace& t) { return t.trace.kept; },
          "Those of them kept: ceil(keep * reaching).")
      .def_property_readonly(
          "threshold", [](const LoadedTrace& t) { return t.trace.threshold; },
          "The detection threshold it was calibrated for.")
      .def_property_readonly(
          "keep", [](const LoadedTrace& t) { return t.trace.keepFraction; },
          "The fraction of the reaching positives kept.")
      .def_property_readonly(
          "margin", [](const LoadedTrace& t) { return t.trace.margin; },
          "Taken off every round's floor.")
      .def(
          "save",
          [](const LoadedTrace& t, py::handle path) {
            const auto name = py::module_::import("os").attr("fspath")(path).cast<std::string>();
            const std::string text = FormatRejectionTrace(t.trace);
            Status written;
            {
              const py::gil_scoped_release unlocked;
              written = WriteFileAtomically(name, text);
            }
            ThrowIfFailed(written);
          },
          "path"_a, "Writes the trace as calibrate_rejection writes one, for detect --reject.")
      .def("__repr__", [](const LoadedTrace& t) {
        return "<windowboost.Trace of " + std::to_string(t.trace.thresholds.size()) +
               " rounds from " + t.name + ">";
      });

  m.def(
      "load_trace",
      [](py::handle path) {
        return LoadTrace(py::module_::import("os").attr("fspath")(path).cast<std::string>());
      },
      "path"_a,
      R"(Reads a rejection trace file (calibrate_rejection's), as detect --reject reads it.

Raises windowboost.Error with detect's message for a file that is not a trace.)");

  m.def(
      "calibrate_trace",
      [](const LoadedModel& model, py::handle positives, double threshold, double keep,
         double margin, std::optional<int> threads) {
        return CalibrateTrace(model, positives, threshold, keep, margin, Threads(threads));
      },
      "model"_a, "positives"_a, "threshold"_a = 0.0, "keep"_a = 1.0, "margin"_a = 0.0,
      py::kw_only(), "threads"_a = py::none(),
      R"(Calibrates a rejection trace for the model on positive windows.

positives: an array of windows as Model.score takes it. threshold, keep and
margin are calibrate_rejection's --threshold, --keep and --margin: of the
positives whose full score reaches threshold, the keep fraction with the
highest scores are kept, and each round's floor is their least partial score
there, less margin. The thresholds are those calibrate_rejection gives for the
same windows written as files. Raises windowboost.Error when no positive
reaches the threshold.)");

  // For the tests: whether detect() and score_map() read the scene's own
  // buffer, as they read it at the default scale and step.
  m.def(
      "_reads_scene_in_place",
      [](py::handle scene) {
        const SceneLabels labels = Scene(scene, DetectorOptions{});
        const py::array given = py::array::ensure(scene);
        return given && labels.View().pixels == given.data();
      },
      "scene"_a);
  m.def("load_model", &Load, "directory"_a, "rounds"_a = py::none(),
        R"(Reads the model a training run left in directory.

directory: the run's working directory (OUTPUT/boost.dat,
OUTPUT/EvaluatedValue.dat, .OUTPUT/LUT/f_0000000.dat ...).
rounds: the first rounds of the last run (default: all of them).

The model is checked whole as the programs check it; a model that is not whole
(mixed runs, a run stopped part-way, damaged files) raises windowboost.Error
with the programs' message.)");

  m.def("train", &Train, "positives"_a, "negatives"_a, "rounds"_a, "directory"_a,
        "threads"_a = py::none(), "progress"_a = py::none(), py::kw_only(), "overwrite"_a = false,
        R"(Trains a model on label windows and writes its files to directory.

positives, negatives: integer arrays of shape (N, 128, 64) as score() takes
them (labels -10 ... 260; at least one window each).
rounds: boosting rounds.
directory: the working directory; its OUTPUT/ and .OUTPUT/LUT/ are created
when missing and get boost.dat, EvaluatedValue.dat and one LUT file a round.
threads: worker threads (default: the available CPUs); the files do not
depend on it.
progress: called as progress(round, tpr, fpr) after each round's files are
written (round counting from 1; the training set's true and false positive
rates of the rounds so far, the numbers runtime_trainer prints), from the
calling thread, holding the GIL.
overwrite: use a directory whose OUTPUT/ or .OUTPUT/LUT/ holds files,
replacing the model files there; otherwise it is refused.

The files are byte for byte those runtime_trainer (or a trainer built with
these sizes) writes for the same windows as sample files, positive i as
posDat_64x128/f_<i>.dat. The GIL is released while the run computes.
Returns the model written, as load_model(directory) reads it.

Ctrl-C, or an exception raised by progress, stops the run after the round
during which it came and is raised then (KeyboardInterrupt for Ctrl-C; during
the feature extraction before the first round it waits for that round): the
files then hold exactly the rounds done. Raises TypeError or ValueError for
arrays of another type or shape, windowboost.Error with the programs' message
for a label out of range (naming the array, window and pixel) or a directory
runtime_trainer refuses, before anything is written.)");

  m.def("generate_windows", &GenerateWindows, "count"_a, "positive"_a, py::kw_only(), "seed"_a = 1,
        "first"_a = 0,
        R"(Windows of the project's synthetic set, as make_samples draws them.

Returns a uint8 array of shape (count, 128, 64): windows first ... first +
count - 1 of the class, the windows make_samples --seed seed writes as
f_<first>.dat onwards.)");

  m.def("generate_scene", &GeneratedSceneArrays, py::kw_only(), "width"_a = 640, "height"_a = 480,
        "people"_a = 4, "sizes"_a = std::vector<double>{1.0}, "seed"_a = 1, "index"_a = 0,
        R"(A generated scene with known people, as make_samples --scenes draws it.

Returns (labels, truth): a uint8 array of shape (height, width), scene index of
make_samples --scenes with --seed seed, and its true boxes as a structured
array with the fields x, y, width, height.)");

  m.def("evaluate", &Evaluate, "detections"_a, "truth"_a, "min_overlap"_a = 0.5,
        R"(Precision, recall and average precision of detections against true boxes.

detections: as detect() returns them; truth: a structured array with the fields
x, y, width and height. Matching and average precision are those of detect
--truth. Returns a dict with truth_count, detection_count, true_positives,
false_positives, precision, recall and average_precision.)");
}
