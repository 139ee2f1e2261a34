// Turns 8-bit label images into sample files:
//   import_images OUT_DIR [--stride S] [--first N] [--labels values|classes] IMAGE...
#include <bitset>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "common/outputs_over_inputs.h"
#include "common/standard_output.h"
#include "common/tool_guard.h"
#include "imaging/gray_image.h"
#include "samples/label_classes.h"
#include "samples/sample_output.h"
#include "samples/sample_set.h"
#include "samples/window_grid.h"

namespace trainer {

namespace {

// Turns images into numbered sample files in three stages that Main runs in order, each starting
// only if the one before succeeded. CutImages loads the images and picks window origins,
// CheckOutputsAreNotInputs compares the files to be replaced with the inputs, and WriteWindows
// does the writing. The stages share a vector of Cut, one per image in command-line order, and
// that order fixes the file numbers. The cuts stay in memory after writing, because Main then
// counts the windows' distinct labels to decide on the warning about few label bins.
constexpr char kDescription[] =
    "Writes every 64 x 128 window of the images as a sample file OUT_DIR/f_%07d.dat,\n"
    "numbered from N in the order given, each pixel's value its label. Images are\n"
    "8-bit PGM (P5) or PNG (greyscale, or palette: the index is the label). For a\n"
    "training set, OUT_DIR is ROOT/BoostingData/posDat_64x128 or negDat_64x128.\n"
    "Nothing is written unless every image can be read. Afterwards it says how many\n"
    "files OUT_DIR holds in sequence from f_0000000.dat (what the trainer and the\n"
    "scorer read) and warns about files left from before, and warns when the\n"
    "windows' labels fall in fewer than 5 of the 25 label bins: label v is in bin\n"
    "round(v * 24 / 255), so labels 0 ... 5 share bin 0. For segmentation maps of\n"
    "class numbers 0 ... 24, --labels classes gives each class a bin of its own.\n";

// Fewer label bins than this in an imported set earn a warning.
constexpr int kFewBins = 5;

// The initial values are the defaults and stay when an option is not given. A stride of 0 is not a
// step but a mode: the whole image is the one window and must be exactly 64 x 128.
struct Options {
  std::filesystem::path outDir;
  int stride = 0;
  int first = 0;
  bool classes = false;
  std::vector<std::filesystem::path> images;
};

// Returns nothing with `options` filled, otherwise the exit status to stop with.
std::optional<int> ParseOptions(int argc, char** argv, Options& options) {
  CLI::App app(kDescription, "import_images");
  app.option_defaults()->always_capture_default();
  app.add_option("OUT_DIR", options.outDir, "the directory of the sample files")
      ->type_name("DIR")
      ->required();
  app.add_option("IMAGE", options.images, "the images, in the order their windows are numbered")
      ->type_name("FILE")
      ->default_str("")
      ->required();
  app.add_option("--stride", options.stride,
                 "cut a grid of windows at x = 0, S, 2S, ... and y = 0, S, 2S, ... from each "
                 "image, row by row (0: each image must be exactly 64 x 128)")
      ->type_name("S")
      ->check(WholeNumber(0, kMaxSampleNumber));
  app.add_option("--first", options.first, "the number of the first file written")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxSampleNumber));
  // The callback runs during ParseCommandLine and only if the option is given, so `classes`
  // otherwise keeps its false, which agrees with the default shown in the help. IsMember has
  // turned down other words by then, so anything but "classes" means "values". Class 5 becomes
  // round(5 * 255 / 24) = 53, and round(53 * 24 / 255) is 5 again.
  app.add_option_function<std::string>(
         "--labels", [&options](const std::string& mode) { options.classes = mode == "classes"; },
         "values: each pixel's value is its label; classes: each pixel's value is a class "
         "number 0 ... 24, written as the label round(c * 255 / 24), which lies in label bin c")
      ->type_name("MODE")
      ->default_str("values")
      ->check(CLI::IsMember({"values", "classes"}));
  AddInputCaps(app, {kImageFileCap});
  return ParseCommandLine(app, argc, argv);
}

// One input image with its windows' origins. With --labels classes the image already holds the
// mapped labels, so the sample files and the later label count see the same values.
struct Cut {
  GrayImage image;
  std::vector<WindowOrigin> origins;
};

// Reads every image and cuts its windows. Fails for an image that cannot be read
// or cut, naming it, and for windows that numbered from --first would pass the
// last file number.
Status CutImages(const Options& options, std::vector<Cut>& cuts, long long& windows) {
  windows = 0;
  // `cuts` must come in with one element per image, as Main sizes it; cuts[i] belongs to
  // options.images[i].
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (Status read = ReadGrayImage(options.images[i], cuts[i].image); !read.ok()) return read;
    if (options.classes) {
      if (Status mapped = ClassesToLabels(cuts[i].image); !mapped.ok()) {
        // The path is put in front here and for a failed cut, since neither call is given it; a
        // read failure passes through as it is.
        return Status::Failure(options.images[i].string() + ": " + mapped.message());
      }
    }
    if (Status cut = WindowOrigins(cuts[i].image, options.stride, cuts[i].origins); !cut.ok()) {
      return Status::Failure(options.images[i].string() + ": " + cut.message());
    }
    windows += static_cast<long long>(cuts[i].origins.size());
  }
  // The sum is taken in long long, so a large --first plus many windows cannot overflow int. The
  // last number is first + windows - 1: 5 windows from 10 end at 14.
  if (options.first + windows - 1 > kMaxSampleNumber) {
    return Status::Failure(std::to_string(windows) + " windows from number " +
                           std::to_string(options.first) + " pass the last file number " +
                           std::to_string(kMaxSampleNumber));
  }
  return {};
}

// Fails, naming both, when a sample file about to be replaced is one of the images.
Status CheckOutputsAreNotInputs(const Options& options, long long windows) {
  std::vector<std::filesystem::path> outputs;
  for (const int number : SampleFileNumbers(options.outDir)) {
    // Keeps the existing numbers in the range first ... first + windows - 1. With first 10 and 5
    // windows, 14 is kept and 15 is not. Subtracting avoids forming the end of the range as an
    // int.
    if (number >= options.first && number - options.first < windows) {
      outputs.push_back(NumberedSamplePath(options.outDir, number));
    }
  }
  return RefuseOutputsOverInputs(options.images, outputs);
}

// Writes the windows as files numbered from --first; `number` ends one past the
// last file written.
Status WriteWindows(const Options& options, const std::vector<Cut>& cuts, int& number) {
  SampleFileWriter writer;
  // The writer numbers the files itself, so the order of the two loops below decides which window
  // gets which number: image by image, then in the order of the origins.
  if (Status opened = writer.Open(options.outDir, options.first); !opened.ok()) return opened;
  for (const Cut& cut : cuts) {
    for (const WindowOrigin& origin : cut.origins) {
      if (Status written = writer.Write(SampleText(cut.image, origin)); !written.ok()) {
        return written;
      }
    }
  }
  // Set only after the last write succeeded. On a failure `number` keeps its old value, and Main
  // reports the error without using it.
  number = writer.next();
  return {};
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  std::vector<Cut> cuts(options.images.size());
  long long windows = 0;
  int number = 0;
  // This chain keeps the promise that nothing is written unless every image can be read: the
  // writer is opened in the third step, after the other two have passed.
  Status status = CutImages(options, cuts, windows);
  if (status.ok()) status = CheckOutputsAreNotInputs(options, windows);
  if (status.ok()) status = WriteWindows(options, cuts, number);
  if (!status.ok()) {
    std::fprintf(stderr, "import_images: %s\n", status.message().c_str());
    return 1;
  }
  PrintStandardOutput("import_images: wrote %s f_%07d.dat ... f_%07d.dat in %s from %zu images\n",
                      SampleFileCount(windows).c_str(), options.first, number - 1,
                      options.outDir.c_str(), cuts.size());
  ReportSequence("import_images", options.outDir, options.first, number - 1);
  // One bit for each value an 8-bit label can have, so count() gives the distinct labels over the
  // windows of all images together.
  std::bitset<256> labels;
  for (const Cut& cut : cuts) AddWindowLabels(cut.image, cut.origins, labels);
  // Windows holding just the labels 0 ... 5 count 6 distinct labels but 1 bin, and are warned
  // about. The files are kept and the exit status is still 0.
  if (const int bins = LabelBinsUsed(labels); bins < kFewBins) {
    std::fprintf(stderr,
                 "import_images: warning: the windows' %zu distinct labels fall in only %d of the "
                 "%d label bins (label v is in bin round(v * 24 / 255)), so the features see %d "
                 "kinds of pixel; for class numbers, --labels classes gives each a bin\n",
                 labels.count(), bins, kLabelBins, bins);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return trainer::RunTool("import_images", trainer::ToolThreads::kOne, Main, argc, argv);
}
