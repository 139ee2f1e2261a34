// Turns 8-bit label images into sample files:
//   import_images OUT_DIR [--stride S] [--first N] [--labels values|classes] IMAGE...
#include <bitset>
#include <cstdio>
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
#include "imaging/gray_image.h"
#include "samples/label_classes.h"
#include "samples/sample_set.h"
#include "samples/window_grid.h"

namespace trainer {

namespace {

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

// File numbers have seven digits.
constexpr int kMaxNumber = 9'999'999;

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
      ->check(WholeNumber(0, kMaxNumber));
  app.add_option("--first", options.first, "the number of the first file written")
      ->type_name("N")
      ->check(WholeNumber(0, kMaxNumber));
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

struct Cut {
  GrayImage image;
  std::vector<WindowOrigin> origins;
};

std::string Files(long long count) {
  return std::to_string(count) + (count == 1 ? " sample file" : " sample files");
}

std::string Name(int number) {
  return NumberedSamplePath({}, number).string();
}

// What a reader of the directory in sequence will see after the import, and
// which files it holds besides: files after the last one written were left by
// an earlier import and are read with the new ones while in sequence; files
// after a gap are never read.
void ReportSequence(const std::filesystem::path& directory, int first, int last) {
  const std::vector<int> numbers = SampleFileNumbers(directory);
  int inSequence = 0;
  while (inSequence < static_cast<int>(numbers.size()) && numbers[inSequence] == inSequence) {
    ++inSequence;
  }
  if (inSequence == 0) {
    PrintStandardOutput(
        "import_images: %s holds no sample files in sequence (f_0000000.dat is missing)\n",
        directory.c_str());
  } else {
    PrintStandardOutput("import_images: %s holds %s in sequence, f_0000000.dat ... %s\n",
                        directory.c_str(), Files(inSequence).c_str(), Name(inSequence - 1).c_str());
  }
  if (inSequence - 1 > last) {
    std::fprintf(stderr,
                 "import_images: warning: %s ... %s after the ones written %s left from before "
                 "and read with them\n",
                 Name(last + 1).c_str(), Name(inSequence - 1).c_str(),
                 inSequence - 1 - last == 1 ? "is" : "are");
  }
  const int beyond = static_cast<int>(numbers.size()) - inSequence;
  if (beyond > 0) {
    std::fprintf(stderr,
                 "import_images: warning: the sequence ends before the missing %s, so %s from %s "
                 "on %s never read%s\n",
                 Name(inSequence).c_str(), Files(beyond).c_str(), Name(numbers[inSequence]).c_str(),
                 beyond == 1 ? "is" : "are",
                 first > inSequence ? ", the ones written among them" : "");
  }
}

// Reads every image and cuts its windows. Fails for an image that cannot be read
// or cut, naming it, and for windows that numbered from --first would pass the
// last file number.
Status CutImages(const Options& options, std::vector<Cut>& cuts, long long& windows) {
  windows = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    if (Status read = ReadGrayImage(options.images[i], cuts[i].image); !read.ok()) return read;
    if (options.classes) {
      if (Status mapped = ClassesToLabels(cuts[i].image); !mapped.ok()) {
        return Status::Failure(options.images[i].string() + ": " + mapped.message());
      }
    }
    if (Status cut = WindowOrigins(cuts[i].image, options.stride, cuts[i].origins); !cut.ok()) {
      return Status::Failure(options.images[i].string() + ": " + cut.message());
    }
    windows += static_cast<long long>(cuts[i].origins.size());
  }
  if (options.first + windows - 1 > kMaxNumber) {
    return Status::Failure(std::to_string(windows) + " windows from number " +
                           std::to_string(options.first) + " pass the last file number " +
                           std::to_string(kMaxNumber));
  }
  return {};
}

// Fails, naming both, when a sample file about to be replaced is one of the images.
Status CheckOutputsAreNotInputs(const Options& options, long long windows) {
  std::vector<std::filesystem::path> outputs;
  for (const int number : SampleFileNumbers(options.outDir)) {
    if (number >= options.first && number - options.first < windows) {
      outputs.push_back(NumberedSamplePath(options.outDir, number));
    }
  }
  return RefuseOutputsOverInputs(options.images, outputs);
}

// Writes the windows as files numbered from --first; `number` ends one past the
// last file written.
Status WriteWindows(const Options& options, const std::vector<Cut>& cuts, int& number) {
  number = options.first;
  std::error_code made;
  if (!std::filesystem::create_directories(options.outDir, made) && made) {
    return Status::Failure("cannot create " + options.outDir.string() + ": " + made.message(),
                           made.value());
  }
  for (const Cut& cut : cuts) {
    for (const WindowOrigin& origin : cut.origins) {
      // Written under a temporary name and renamed, so no partial sample file is left.
      if (Status written = WriteFileAtomically(NumberedSamplePath(options.outDir, number),
                                               SampleText(cut.image, origin), 0666);
          !written.ok()) {
        return written;
      }
      ++number;
    }
  }
  return {};
}

}  // namespace

}  // namespace trainer

namespace {

int Main(int argc, char** argv) {
  using namespace trainer;
  CheckStandardOutput("import_images");
  Options options;
  if (const std::optional<int> status = ParseOptions(argc, argv, options)) return *status;
  std::vector<Cut> cuts(options.images.size());
  long long windows = 0;
  int number = 0;
  Status status = CutImages(options, cuts, windows);
  if (status.ok()) status = CheckOutputsAreNotInputs(options, windows);
  if (status.ok()) status = WriteWindows(options, cuts, number);
  if (!status.ok()) {
    std::fprintf(stderr, "import_images: %s\n", status.message().c_str());
    return 1;
  }
  PrintStandardOutput("import_images: wrote %s f_%07d.dat ... f_%07d.dat in %s from %zu images\n",
                      Files(windows).c_str(), options.first, number - 1, options.outDir.c_str(),
                      cuts.size());
  ReportSequence(options.outDir, options.first, number - 1);
  std::bitset<256> labels;
  for (const Cut& cut : cuts) AddWindowLabels(cut.image, cut.origins, labels);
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
  return trainer::RunTool("import_images", Main, argc, argv);
}
