// Turns 8-bit label images into sample files:
//   import_images OUT_DIR [--stride S] [--first N] IMAGE...
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/command_line.h"
#include "tools/gray_image.h"
#include "tools/sample_set.h"
#include "tools/window_grid.h"

static constexpr char kUsage[] =
    "usage: import_images OUT_DIR [--stride S] [--first N] IMAGE...\n"
    "\n"
    "Writes every 64 x 128 window of the images as a sample file OUT_DIR/f_%07d.dat,\n"
    "numbered from N (default 0) in the order given, each pixel's value its label.\n"
    "Images are 8-bit PGM (P5) or PNG (greyscale, or palette: the index is the label).\n"
    "Without --stride each image must be exactly 64 x 128; with it, a grid of windows\n"
    "at x = 0, S, 2S, ... and y = 0, S, 2S, ... is cut from each image, row by row.\n"
    "For a training set, OUT_DIR is ROOT/BoostingData/posDat_64x128 or negDat_64x128.\n"
    "Nothing is written unless every image can be read.\n";

// File numbers have seven digits.
static constexpr int kMaxNumber = 9'999'999;

struct Options {
  std::filesystem::path outDir;
  // 0 means that no stride was given; the parser accepts only 1 or more, so the two cannot be
  // confused.
  int stride = 0;
  int first = 0;
  std::vector<std::filesystem::path> images;
};

// The whole text must be a number: "12x" stops short of the end and is refused, as are an empty
// text, a leading space or plus sign, and a value too large for int. `value` may have changed even
// when the result is false, so callers must give up then.
static bool ParseCount(std::string_view text, int minimum, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= minimum &&
         value <= kMaxNumber;
}

static std::string ParseOptions(int argc, char** argv, Options& options) {
  if (argc < 2 || argv[1][0] == '-') return "the first argument is the output directory";
  options.outDir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stride" || arg == "--first") {
      if (i + 1 >= argc) return std::string(arg) + " needs a value";
      int& value = arg == "--stride" ? options.stride : options.first;
      // The increment consumes the value, so the loop does not take it for an image; the check
      // above ensures that it exists.
      if (!ParseCount(argv[++i], arg == "--stride" ? 1 : 0, value)) {
        return std::string(arg) +
               (arg == "--stride" ? " needs a step of at least 1" : " needs a file number");
      }
    } else if (arg.starts_with("--")) {
      return "unknown option " + std::string(arg);
    } else {
      options.images.emplace_back(arg);
    }
  }
  if (options.images.empty()) return "no image given";
  return {};
}

// One image with the corners of its windows. They stay in memory until all images have been read,
// which is what lets a bad last image stop the run before the first file is written.
struct Cut {
  GrayImage image;
  std::vector<WindowOrigin> origins;
};

static std::string WriteSample(const std::filesystem::path& path, const std::string& text) {
  // Written under a temporary name and renamed, so no partial sample file is left.
  const std::filesystem::path temporary = path.string() + ".tmp";
  std::ofstream out(temporary, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a full disk may show up only here. The stream is therefore
  // tested after the close and before the rename.
  out.close();
  std::error_code error;
  if (out) std::filesystem::rename(temporary, path, error);
  if (!out || error) {
    // `error` is reused just to keep this call from throwing; the failure is already decided.
    std::filesystem::remove(temporary, error);
    return "cannot write " + path.string();
  }
  return {};
}

int main(int argc, char** argv) {
  Options options;
  // Status 0 after --help and 2 after bad options both end the program; -1 goes on.
  if (const int status = StartTool("import_images", kUsage, argc, argv, options, ParseOptions);
      status >= 0) {
    return status;
  }
  std::string error;
  std::vector<Cut> cuts(options.images.size());
  long long windows = 0;
  for (std::size_t i = 0; i < cuts.size() && error.empty(); ++i) {
    error = ReadGrayImage(options.images[i], cuts[i].image);
    if (error.empty()) {
      error = WindowOrigins(cuts[i].image, options.stride, cuts[i].origins);
      if (!error.empty()) error = options.images[i].string() + ": " + error;
    }
    windows += static_cast<long long>(cuts[i].origins.size());
  }
  // The last number used is first + windows - 1. From 9999990, ten windows end exactly at 9999999
  // and pass, while eleven are refused. The sum is computed in long long, so it cannot wrap.
  if (error.empty() && options.first + windows - 1 > kMaxNumber) {
    error = std::to_string(windows) + " windows from number " + std::to_string(options.first) +
            " pass the last file number " + std::to_string(kMaxNumber);
  }
  std::error_code made;
  // create_directories also returns false when the directory already exists, so only `made` tells
  // a failure from that case.
  if (error.empty() && !std::filesystem::create_directories(options.outDir, made) && made) {
    error = "cannot create " + options.outDir.string() + ": " + made.message();
  }
  // Numbering runs on across images, so a file's number depends on the order of the arguments.
  int number = options.first;
  for (std::size_t i = 0; i < cuts.size() && error.empty(); ++i) {
    for (const WindowOrigin& origin : cuts[i].origins) {
      error = WriteSample(NumberedSamplePath(options.outDir, number),
                          SampleText(cuts[i].image, origin));
      // This leaves only the inner loop; the outer one stops because `error` is set. Samples
      // already written stay in place.
      if (!error.empty()) break;
      ++number;
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "import_images: %s\n", error.c_str());
    return 1;
  }
  std::printf(
      "import_images: wrote %lld sample files f_%07d.dat ... f_%07d.dat in %s from %zu images\n",
      windows, options.first, number - 1, options.outDir.c_str(), cuts.size());
  return 0;
}
