// Cuts a training set out of annotated scenes:
//   cut_samples ROOT --truth CSV [--mirror] [--negatives N] [--max-iou O]
//               [--near-negatives N] [--negative-sizes MIN,MAX] [--seed S] SCENE...
// Every true box becomes a positive window, random windows away from every true
// box negatives, written after the files already in ROOT's class directories.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_line/command_line.h"
#include "common/constants.h"
#include "common/input_caps.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "imaging/gray_image.h"
#include "samples/sample_layout.h"
#include "samples/sample_output.h"
#include "samples/scene_windows.h"
#include "samples/truth_csv.h"
#include "samples/truth_scenes.h"
#include "samples/window_grid.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Serves as the parser's name and as the prefix of messages. The call of RunTool in main spells
// the name out again, so a rename has to touch both.
constexpr char kProgram[] = "cut_samples";

constexpr char kDescription[] =
    "Cuts 64 x 128 sample windows out of annotated label scenes and writes them as\n"
    "sample files after the ones in ROOT/BoostingData/posDat_64x128 and\n"
    "negDat_64x128 (numbered on from the last file in sequence).\n";

// Worked example: a true box 80 wide and 100 high grows to height max(100, 160) = 160 and width
// 80, so its full width still fits. For a grown box with X = 10 and W = 32, window columns 0, 1
// and 2 read scene columns floor(10.25) = 10, floor(10.75) = 10 and floor(11.25) = 11, so a box
// smaller than the window repeats scene pixels.
constexpr char kFooter[] = R"(
Positives: each true box of a scene (named by its path or file name in the
truth CSV, as detect --truth reads it) is grown to the window's shape about its centre (height
max(h, 2 w), width half of that), and the window's pixel (x, y) is the scene
pixel under its centre, (floor(X + (x + 0.5) W / 64), floor(Y + (y + 0.5) H /
128)) for the grown box (X, Y, W, H): the detector's nearest-neighbour rule. Where
the grown box reaches past the scene's edge, the pixels outside repeat the
scene's edge pixel nearest them. --jitter N adds N copies of the grown box,
each moved across by up to a tenth of its width and up or down by up to a
twentieth of its height and scaled about its centre by 0.9 to 1.1 (uniform,
from the seed), as the detector's windows meet a person; --mirror adds each
positive's left-right mirror image after it.

Negatives: windows of a size factor drawn uniformly from --negative-sizes
(64 s x 128 s scene pixels) at whole-pixel places drawn uniformly inside a
scene drawn uniformly, kept when their intersection over union with every true
box of the scene is below --max-iou, cut by the same rule. --near-negatives N
adds N windows near each true box, where the detector's windows miss a person
by a little: the box grown to the window's shape and scaled by a factor drawn
from --negative-sizes, its centre moved across by up to the grown box's width
and up or down by up to half its height (uniform), kept when it lies inside
the scene and by the same overlap rule. The same seed gives the same windows, and the
random ones are the same with near ones or without.

Every input is read and checked before anything is written. Exit status: 0 on
success, 1 when an input cannot be used or a file cannot be written (a true box
that names none of the scenes or lies outside its scene, a class directory with
a gap in its numbering), 2 for a command line that does not parse.
)";

struct Options {
  fs::path root;
  std::string truthPath;
  bool mirror = false;
  int jitter = 0;
  // Several options write straight into this struct. Its minSize and maxSize are copied in after
  // the parse, because --negative-sizes delivers both numbers as one pair.
  NegativeDraw negatives;
  std::pair<double, double> negativeSizes{0.7, 1.5};
  std::vector<std::string> scenes;
};

// Returns an exit status when the program has to stop, and nullopt once options is complete. Only
// the form of the command line is judged here; the files it names are opened later, by Run.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, kProgram);
  app.option_defaults()->always_capture_default();
  app.add_option("ROOT", options.root, "the root of the set")->type_name("DIR")->required();
  app.add_option("SCENE", options.scenes, "the annotated scenes (PGM or PNG label images)")
      ->type_name("FILE")
      ->default_str("")
      ->required();
  app.add_option("--truth", options.truthPath, "the true boxes (CSV scene,x,y,width,height)")
      ->type_name("CSV")
      ->required();
  app.add_flag("--mirror", options.mirror, "also write each positive mirrored left to right");
  app.add_option("--jitter", options.jitter,
                 "also write N copies of each positive moved and scaled a little at random")
      ->type_name("N")
      ->check(WholeNumber(0, 1000));
  // File numbers start at 0, so numbers up to kMaxSampleNumber allow kMaxSampleNumber + 1 files.
  // Whether that many still fit after the files already in the directory is checked by
  // NextSampleNumber in Run.
  app.add_option("--negatives", options.negatives.count, "random negative windows to write")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxSampleNumber + 1));
  app.add_option("--near-negatives", options.negatives.nearEachBox,
                 "also write N negative windows near each true box")
      ->type_name("N")
      ->check(WholeNumber(0, 1000));
  app.add_option("--max-iou", options.negatives.maxOverlap,
                 "a negative's intersection over union with every true box is below this")
      ->type_name("O")
      ->check(DecimalNumber(0, 1));
  // The range check looks at each of the two numbers by itself, so their order is tested after the
  // parse. The default text is written by hand and has to agree with the initial value of
  // negativeSizes.
  app.add_option("--negative-sizes", options.negativeSizes,
                 "the least and greatest size of a negative, factors of 64 x 128")
      ->type_name("MIN,MAX")
      ->default_str("0.7,1.5")
      ->delimiter(',')
      ->check(DecimalNumber(0, 64));
  // WritePositives passes the same seed to JitteredWindows, so a new seed changes the jittered
  // positives as well as the negatives.
  app.add_option("--seed", options.negatives.seed, "the negatives' random seed")
      ->type_name("S")
      ->check(WholeNumber(0, std::numeric_limits<std::uint64_t>::max()));
  app.footer(kFooter);
  AddInputCaps(app, {kImageFileCap, kTruthFileCap});
  if (const std::optional<int> status = ParseCommandLine(app, argc, argv)) return status;
  // MIN equal to MAX is accepted and asks for a single size; 1.5,0.7 passes the check on each
  // number but is refused here.
  if (options.negativeSizes.first > options.negativeSizes.second) {
    return CommandLineError(app, "option --negative-sizes: MIN is above MAX");
  }
  options.negatives.minSize = options.negativeSizes.first;
  options.negatives.maxSize = options.negativeSizes.second;
  return std::nullopt;
}

// An input scene. The image supplies the pixels for cutting, while annotated repeats its size next
// to the true boxes, so that the negatives can be drawn without access to the pixels.
struct Scene {
  std::string path;
  GrayImage image;
  AnnotatedScene annotated;
};

std::string Scenes(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " scene" : " scenes");
}

// Ten significant digits without trailing zeros, so 12 prints as 12, where std::to_string would
// give 12.000000.
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Puts the box back into the column order of the truth CSV, so that a message can be matched with
// the row it is about.
std::string Describe(const TruthBox& truth) {
  return truth.scene + "," + Number(truth.box.x) + "," + Number(truth.box.y) + "," +
         Number(truth.box.width) + "," + Number(truth.box.height);
}

// Reads the scenes and gives each its true boxes, in the file's order. Fails for a
// scene that cannot be read and for a true box in none of the scenes.
Status ReadInputs(const Options& options, std::vector<Scene>& scenes) {
  // The two vectors run in parallel: lines[k] is the CSV line that boxes[k] came from, which lets
  // a message point at it.
  std::vector<TruthBox> boxes;
  std::vector<int> lines;
  if (Status read = ReadTruthCsv(options.truthPath, boxes, lines); !read.ok()) return read;
  SceneTruth truth;
  if (Status assigned = AssignTruthToScenes(options.scenes, options.truthPath, boxes, lines, truth);
      !assigned.ok()) {
    return assigned;
  }
  // The entries of unmatched are indices into boxes and lines. One such box stops the run, because
  // going on would silently leave a positive out of the training set; the message names the first
  // of them.
  if (!truth.unmatched.empty()) {
    const std::size_t first = truth.unmatched.front();
    return Status::Failure(options.truthPath + " line " + std::to_string(lines[first]) +
                           ": the box " + Describe(boxes[first]) +
                           " is in none of the scenes given");
  }
  // Scenes keep the order of the command line, and truth.boxes is read with the same index i, so
  // neither list may be reordered or shortened in between.
  scenes.resize(options.scenes.size());
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    Scene& scene = scenes[i];
    scene.path = options.scenes[i];
    if (Status read = ReadGrayImage(scene.path, scene.image); !read.ok()) return read;
    scene.annotated = {scene.image.width, scene.image.height, truth.boxes[i]};
    for (const Box& box : scene.annotated.truth) {
      // A box that lies partly outside passes this test: its window is still cut, with edge pixels
      // repeated, and may be counted in pastEdge. One that does not meet the scene has no pixels
      // of its own to show.
      if (!MeetsScene(box, scene.image.width, scene.image.height)) {
        return Status::Failure(options.truthPath + ": the box " +
                               Describe({fs::path(scene.path).filename().string(), box}) +
                               " lies outside " + scene.path + " (" +
                               std::to_string(scene.image.width) + " x " +
                               std::to_string(scene.image.height) + " pixels)");
      }
    }
  }
  return {};
}

struct Counts {
  int boxes = 0;
  // Counts a true box once when its grown window leaves the scene; jittered copies that do so are
  // not counted.
  int pastEdge = 0;
};

// Files come out in a fixed order: by scene, true box and window, the plain cut before its mirror
// image. With --jitter 1 --mirror a true box gives four files: grown, grown mirrored, jittered,
// jittered mirrored. This total per box must agree with the number Run reserves beforehand.
Status WritePositives(const Options& options, const std::vector<Scene>& scenes,
                      SampleFileWriter& writer, Counts& counts) {
  for (const Scene& scene : scenes) {
    for (const Box& truth : scene.annotated.truth) {
      std::vector<Box> windows = {WindowShapedBox(truth)};
      // The running number of the box over all scenes goes in together with the seed, before it is
      // incremented below. Incrementing first would pass different numbers and could change the
      // windows a given seed produces.
      const std::vector<Box> jittered =
          JitteredWindows(windows[0], options.jitter, options.negatives.seed, counts.boxes);
      windows.insert(windows.end(), jittered.begin(), jittered.end());
      ++counts.boxes;
      if (LeavesScene(windows[0], scene.image.width, scene.image.height)) ++counts.pastEdge;
      for (const Box& window : windows) {
        for (const bool mirrored : {false, true}) {
          if (mirrored && !options.mirror) continue;
          if (Status written =
                  writer.Write(SampleText(CutWindow(scene.image, window, mirrored), {}));
              !written.ok()) {
            return written;
          }
        }
      }
    }
  }
  return {};
}

// The field window.scene is an index into scenes; it fits because Run builds the list for
// DrawNegativeWindows from scenes in the same order. Negatives are cut unmirrored, whatever
// --mirror says.
Status WriteNegatives(const std::vector<Scene>& scenes, const std::vector<DrawnWindow>& windows,
                      SampleFileWriter& writer) {
  for (const DrawnWindow& window : windows) {
    if (Status written =
            writer.Write(SampleText(CutWindow(scenes[window.scene].image, window.box), {}));
        !written.ok()) {
      return written;
    }
  }
  return {};
}

// Says what was written into one class directory and what it holds now.
void Report(const fs::path& directory, const char* kind, int first, int next,
            const std::string& from) {
  // With nothing written there is no last file, and the range below would run from first to first
  // - 1. This is the case, for instance, when no negative was drawn.
  if (next == first) {
    PrintStandardOutput("%s: wrote no %s sample files\n", kProgram, kind);
    return;
  }
  // The value next is one past the last number written: first = 5 and next = 9 mean 4 files,
  // f_0000005.dat to f_0000008.dat.
  PrintStandardOutput("%s: wrote %d %s sample files f_%07d.dat ... f_%07d.dat in %s%s\n", kProgram,
                      next - first, kind, first, next - 1, directory.c_str(), from.c_str());
  ReportSequence(kProgram, directory, first, next - 1);
}

// Reading, drawing and numbering come first, as they can fail on bad input; the writers are opened
// after all of that has succeeded.
Status Run(const Options& options) {
  std::vector<Scene> scenes;
  if (Status read = ReadInputs(options, scenes); !read.ok()) return read;
  std::vector<AnnotatedScene> annotated;
  long long positives = 0;
  for (const Scene& scene : scenes) {
    annotated.push_back(scene.annotated);
    // Must match what WritePositives writes: 3 true boxes with --jitter 8 --mirror give 3 * 9 * 2
    // = 54 files. A single box can stand for as many as 1001 * 2 = 2002, so the sum is kept in a
    // long long, with the cast ahead of the products.
    positives += static_cast<long long>(scene.annotated.truth.size()) * (1 + options.jitter) *
                 (options.mirror ? 2 : 1);
  }
  std::vector<DrawnWindow> drawn;
  // The windows are drawn before any file is opened, both because drawing can fail and because
  // their number is needed to reserve file numbers.
  if (Status draw = DrawNegativeWindows(annotated, options.negatives, drawn); !draw.ok()) {
    return draw;
  }
  const fs::path positiveDirectory = ClassDirectory(options.root, true);
  const fs::path negativeDirectory = ClassDirectory(options.root, false);
  int firstPositive = 0;
  int firstNegative = 0;
  // Both directories are examined before either writer opens, so a problem in the numbering of the
  // negatives is found while no positive has been written yet.
  if (Status next = NextSampleNumber(positiveDirectory, positives, firstPositive); !next.ok()) {
    return next;
  }
  if (Status next =
          NextSampleNumber(negativeDirectory, static_cast<long long>(drawn.size()), firstNegative);
      !next.ok()) {
    return next;
  }
  SampleFileWriter positiveWriter;
  SampleFileWriter negativeWriter;
  Counts counts;
  // From here status carries the first failure along: the steps after it are skipped, and the
  // function returns before anything is reported as written.
  Status status = positiveWriter.Open(positiveDirectory, firstPositive);
  if (status.ok()) status = WritePositives(options, scenes, positiveWriter, counts);
  if (status.ok()) status = negativeWriter.Open(negativeDirectory, firstNegative);
  if (status.ok()) status = WriteNegatives(scenes, drawn, negativeWriter);
  if (!status.ok()) return status;
  // Put together after the writing, since WritePositives fills counts on the way.
  std::string from =
      " from " + std::to_string(counts.boxes) + " true boxes of " + Scenes(scenes.size());
  if (options.jitter > 0) from += ", each with " + std::to_string(options.jitter) + " jittered";
  if (options.mirror) from += ", each also mirrored";
  if (counts.pastEdge > 0) {
    from += "; " + std::to_string(counts.pastEdge) +
            " reach past a scene's edge, where its edge pixels are repeated";
  }
  Report(positiveDirectory, "positive", firstPositive, positiveWriter.next(), from);
  std::string places = " at random places in " + Scenes(scenes.size());
  if (options.negatives.nearEachBox > 0) {
    // What exceeds the requested random windows is near ones: 130 drawn with --negatives 100
    // leaves 30. This relies on a successful draw holding exactly the requested number of random
    // windows.
    places += ", " + std::to_string(static_cast<int>(drawn.size()) - options.negatives.count) +
              " of them near the true boxes";
  }
  Report(negativeDirectory, "negative", firstNegative, negativeWriter.next(), places);
  return {};
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  // Failures of the inputs and of the output files both arrive here as a Status and end in exit
  // status 1; a bad command line has already returned its own status above.
  if (const Status status = Run(options); !status.ok()) {
    std::fprintf(stderr, "%s: %s\n", kProgram, status.message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("cut_samples", trainer::ToolThreads::kOne, Main, argc, argv);
}
