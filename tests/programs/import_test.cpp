// The image importer: PGM and PNG files written here, good and bad; the sample
// text of every window must read back through the trainer's reader with the
// image's pixels as labels.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "common/input_caps.h"
#include "features/label_bin.h"
#include "imaging/gray_image.h"
#include "samples/label_classes.h"
#include "samples/sample_reader.h"
#include "samples/sample_set.h"
#include "samples/scene_generator.h"
#include "samples/window_grid.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// A directory of this process's own: gtest cases run as parallel processes.
fs::path ScratchDir(const std::string& name) {
  return fs::path(::testing::TempDir()) / (name + "_" + std::to_string(getpid()));
}

std::uint8_t Pixel(int x, int y) {
  return static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
}

std::string Raster(int width, int height) {
  std::string raster;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) raster += static_cast<char>(Pixel(x, y));
  }
  return raster;
}

std::string Pgm(int width, int height, int maxValue = 255, const std::string& comment = "") {
  return "P5\n" + comment + std::to_string(width) + " " + std::to_string(height) + "\n" +
         std::to_string(maxValue) + "\n" + Raster(width, height);
}

struct PngShape {
  int width;
  int height;
  int colorType;
  int depth;
  bool interlaced = false;
};

// Rows of the given shape filled from Pixel (all channels alike), written by libpng.
std::string Png(const PngShape& shape) {
  const fs::path path = ScratchDir("written.png");
  FILE* file = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.colorType,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette(256);
  for (int i = 0; i < 256; ++i) palette[i] = {png_byte(255 - i), png_byte(i), png_byte(i / 2)};
  if (shape.colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const int bytesPerSample = shape.depth == 16 ? 2 : 1;
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::vector<png_byte>> rows(shape.height, std::vector<png_byte>(rowBytes));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < shape.height; ++y) {
    if (shape.depth >= 8) {
      for (int x = 0; x < shape.width; ++x) {
        for (int c = 0; c < channels * bytesPerSample; ++c) {
          rows[y][(x * channels) * bytesPerSample + c] = Pixel(x, y);
        }
      }
    }
    pointers.push_back(rows[y].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  fs::remove(path);
  return bytes;
}

// A small PNG whose header claims another size: its IHDR chunk (from byte 8:
// length, type, width, height, ...) rewritten with a matching CRC.
std::string PngClaiming(std::uint32_t width, std::uint32_t height) {
  std::string png = Png({64, 128, PNG_COLOR_TYPE_GRAY, 8});
  const auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  put(16, width);
  put(20, height);
  put(29, static_cast<std::uint32_t>(
              crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 4 + 13)));
  return png;
}

struct ImageCase {
  const char* name;
  std::function<std::string()> bytes;
  int stride;
  int windows;        // when accepted
  std::string error;  // otherwise, a part of the message
};

void PrintTo(const ImageCase& c, std::ostream* os) {
  *os << c.name << ": stride " << c.stride << ", ";
  if (c.error.empty()) {
    *os << "windows " << c.windows;
  } else {
    *os << "refused with " << ::testing::PrintToString(c.error);
  }
}

class ImportedImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImportedImage, GivesWindowsWithThePixelsAsLabelsOrAClearError) {
  const ImageCase& c = GetParam();
  const fs::path path = ScratchDir(std::string(c.name) + ".img");
  std::ofstream(path, std::ios::binary) << c.bytes();
  GrayImage image;
  Status read = ReadGrayImage(path, image);
  fs::remove(path);
  std::vector<WindowOrigin> origins;
  if (read.ok()) read = WindowOrigins(image, c.stride, origins);
  if (!c.error.empty()) {
    EXPECT_NE(read.message().find(c.error), std::string::npos) << read.message();
    return;
  }
  ASSERT_EQ(read.message(), "");
  ASSERT_EQ(static_cast<int>(origins.size()), c.windows);
  SampleUpdate update;
  for (const WindowOrigin& origin : origins) {
    ASSERT_TRUE(ParseSampleText(SampleText(image, origin), update).ok());
    LabelImage labels;
    labels.fill(-1);
    update.ApplyTo(labels);
    for (int y = 0; y < kImageHeight; ++y) {
      for (int x = 0; x < kImageWidth; ++x) {
        ASSERT_EQ(labels[y * kImageWidth + x], Pixel(origin.x + x, origin.y + y))
            << "window at " << origin.x << ", " << origin.y << ", pixel " << x << ", " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportedImage,
    ::testing::Values(ImageCase{"pgm_window", [] { return Pgm(64, 128); }, 0, 1, ""},
                      ImageCase{"pgm_with_comment", [] { return Pgm(64, 128, 255, "# labels\n"); },
                                0, 1, ""},
                      ImageCase{"pgm_grid", [] { return Pgm(80, 136); }, 8, 6, ""},
                      ImageCase{"png_grey_window",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_GRAY, 8});
                                },
                                0, 1, ""},
                      ImageCase{"png_palette_indices",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_PALETTE, 8});
                                },
                                0, 1, ""},
                      ImageCase{"png_interlaced_grid",
                                [] {
                                  return Png({64, 200, PNG_COLOR_TYPE_GRAY, 8, true});
                                },
                                24, 4, ""},
                      ImageCase{"pgm_wrong_size", [] { return Pgm(64, 127); }, 0, 0,
                                "the image is 64 x 127, not one 64 x 128 window"},
                      ImageCase{"grid_smaller_than_a_window", [] { return Pgm(60, 300); }, 8, 0,
                                "the image is 60 x 300, smaller than one 64 x 128 window"},
                      ImageCase{"pgm_16_bit", [] { return Pgm(64, 128, 65535); }, 0, 0,
                                "a 16-bit PGM (maximum value 65535)"},
                      ImageCase{"pgm_truncated", [] { return Pgm(64, 128).substr(0, 8000); }, 0, 0,
                                "the PGM raster is truncated: 7986 of 8192 bytes"},
                      ImageCase{"pgm_trailing_bytes", [] { return Pgm(64, 128) + "xy"; }, 0, 0,
                                "has 2 bytes after its raster"},
                      ImageCase{"pgm_value_above_maximum", [] { return Pgm(64, 128, 200); }, 0, 0,
                                "pixel (62, 3) is 201, above the maximum value 200"},
                      ImageCase{"pgm_header_cut", [] { return std::string("P5\n64 "); }, 0, 0,
                                "the PGM header is damaged or cut short"},
                      ImageCase{"ascii_pgm", [] { return std::string("P2\n64 128\n255\n0 0\n"); },
                                0, 0, "a Netpbm P2 file"},
                      ImageCase{"png_colour",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_RGB, 8});
                                },
                                0, 0, "a colour PNG"},
                      ImageCase{"png_grey_alpha",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_GRAY_ALPHA, 8});
                                },
                                0, 0, "a greyscale + alpha PNG"},
                      ImageCase{"png_16_bit",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_GRAY, 16});
                                },
                                0, 0, "a PNG of bit depth 16"},
                      ImageCase{"png_4_bit",
                                [] {
                                  return Png({64, 128, PNG_COLOR_TYPE_GRAY, 4});
                                },
                                0, 0, "a PNG of bit depth 4"},
                      ImageCase{"png_truncated",
                                [] {
                                  const std::string png = Png({64, 128, PNG_COLOR_TYPE_GRAY, 8});
                                  return png.substr(0, png.size() / 2);
                                },
                                0, 0, "the PNG file is damaged: the PNG file is truncated"},
                      ImageCase{"not_an_image", [] { return std::string("hello"); }, 0, 0,
                                "neither a PGM (P5) nor a PNG file"}),
    [](const auto& info) { return std::string(info.param.name); });

// Sizes refused from the header, before any pixel buffer exists, and bytes
// after the image, refused in PNG as in PGM. Every scene make_samples writes is
// within the cap.
static_assert(std::int64_t{kMaxSceneSide} * kMaxSceneSide <= kMaxImagePixels);
INSTANTIATE_TEST_SUITE_P(
    Limits, ImportedImage,
    ::testing::Values(
        ImageCase{"pgm_too_many_pixels", [] { return std::string("P5\n40000 40000\n255\nxy"); }, 0,
                  0,
                  "the PGM header gives 40000 x 40000 pixels, more than the 268435456 an image "
                  "may have"},
        ImageCase{"png_too_many_pixels", [] { return PngClaiming(40000, 40000); }, 0, 0,
                  "the PNG header gives 40000 x 40000 pixels, more than the 268435456 an image "
                  "may have"},
        ImageCase{"png_a_million_a_side", [] { return PngClaiming(1000000, 1000000); }, 0, 0,
                  "the PNG header gives 1000000 x 1000000 pixels"},
        ImageCase{"png_side_beyond_the_cap", [] { return PngClaiming(std::uint32_t{1} << 29, 1); },
                  0, 0, "the PNG file is damaged: "},
        ImageCase{"png_trailing_bytes",
                  [] {
                    return Png({64, 128, PNG_COLOR_TYPE_GRAY, 8}) + "xy";
                  },
                  0, 0,
                  "the PNG file has 2 bytes after its IEND chunk; one image per file is read"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string Quoted(const fs::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int RunImporter(const std::string& arguments) {
  std::string command = Quoted(IMPORT_IMAGES);
  command += ' ';
  command += arguments;
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ImportImages, NumbersWindowsInOrderAndWritesNothingWhenAnImageIsBad) {
  const fs::path dir = ScratchDir("import_run");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "a.pgm", std::ios::binary) << Pgm(64, 136);
  std::ofstream(dir / "b.png", std::ios::binary) << Png({72, 128, PNG_COLOR_TYPE_GRAY, 8});
  std::ofstream(dir / "bad.pgm", std::ios::binary) << Pgm(64, 128, 65535);
  const fs::path out = dir / "BoostingData" / "negDat_64x128";
  std::string good = Quoted(out);
  good += " --stride 8 ";
  good += Quoted(dir / "a.pgm");
  good += ' ';
  good += Quoted(dir / "b.png");

  std::string withBad = good;
  withBad += ' ';
  withBad += Quoted(dir / "bad.pgm");
  withBad += " 2> ";
  withBad += Quoted(dir / "err");
  EXPECT_EQ(RunImporter(withBad), 1);
  EXPECT_FALSE(fs::exists(out));
  std::ifstream err(dir / "err");
  const std::string message{std::istreambuf_iterator<char>(err), {}};
  EXPECT_NE(message.find((dir / "bad.pgm").string() + ": a 16-bit PGM"), std::string::npos);

  ASSERT_EQ(RunImporter(good + " --first 5 > /dev/null"), 0);
  SampleSet set;
  ASSERT_EQ(AddSampleDirectory(out, false, set).message(), "");
  EXPECT_TRUE(set.negatives.empty());  // numbering starts at 5, as asked
  for (int n = 5; n < 9; ++n) EXPECT_TRUE(fs::exists(NumberedSamplePath(out, n))) << n;
  EXPECT_FALSE(fs::exists(NumberedSamplePath(out, 9)));
  // Window 3 is b.png's second window, cut at x = 8.
  SampleReader reader;
  SampleUpdate update;
  ASSERT_TRUE(reader.Read(NumberedSamplePath(out, 8).string(), update).ok());
  LabelImage labels{};
  update.ApplyTo(labels);
  EXPECT_EQ(labels[0], Pixel(8, 0));
  EXPECT_EQ(labels[kPixelCount - 1], Pixel(8 + 63, 127));
  fs::remove_all(dir);
}

// Class numbers as labels crowd into the lowest bins, which the importer warns
// about; --labels classes gives each class a bin of its own, and refuses a
// number that has none, writing nothing.
TEST(ImportImages, SpreadsClassNumbersOverTheBinsAndWarnsWhenFewAreUsed) {
  const fs::path dir = ScratchDir("import_classes");
  struct Case {
    int classes;  // pixel (x, y) holds class (x + y) % classes
    std::string option;
    int status;
    int bins;  // label bins the written labels use, 0 if nothing is written
    std::string message;
  };
  const Case cases[] = {
      {21, "", 0, 3, "the windows' 21 distinct labels fall in only 3 of the 25 label bins"},
      {21, "--labels classes", 0, 21, ""},
      {25, "--labels=classes", 0, 25, ""},
      {2, "--labels classes", 0, 2, "the windows' 2 distinct labels fall in only 2 of the 25"},
      {26, "--labels classes", 1, 0, "c.pgm: pixel (25, 0) holds class 25; only classes 0 ... 24"},
      {21, "--labels class", 2, 0, "--labels"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string raster;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 64; ++x) raster += static_cast<char>((x + y) % c.classes);
    }
    std::ofstream(dir / "c.pgm", std::ios::binary) << "P5\n64 128\n255\n" << raster;
    const fs::path out = dir / "pos";
    EXPECT_EQ(RunImporter(Quoted(out) + " " + c.option + " " + Quoted(dir / "c.pgm") +
                          " > /dev/null 2> " + Quoted(dir / "err")),
              c.status)
        << c.classes << " " << c.option;
    const std::string err = ReadText(dir / "err");
    if (c.message.empty()) {
      EXPECT_EQ(err, "") << c.classes << " " << c.option;
    } else {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    if (c.bins == 0) {
      EXPECT_FALSE(fs::exists(out)) << c.classes << " " << c.option;
      continue;
    }
    SampleReader reader;
    SampleUpdate update;
    ASSERT_TRUE(reader.Read(NumberedSamplePath(out, 0).string(), update).ok());
    LabelImage labels{};
    update.ApplyTo(labels);
    std::set<int> bins;
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 64; ++x) {
        const int label = labels[y * 64 + x];
        const int classNumber = (x + y) % c.classes;
        EXPECT_EQ(label, c.option.empty() ? classNumber : ClassLabel(classNumber));
        if (!c.option.empty()) {
          EXPECT_EQ(LabelBinRule(label), classNumber);
        }
        bins.insert(LabelBinRule(label));
      }
    }
    EXPECT_EQ(static_cast<int>(bins.size()), c.bins) << c.classes << " " << c.option;
  }
  fs::remove_all(dir);
}

// A sample file that cannot be written is named with the reason, status 1, and
// what stood at its path is left as it was.
TEST(ImportImages, NamesTheSampleFileItCannotWriteAndWhy) {
  const fs::path dir = ScratchDir("import_unwritable");
  fs::remove_all(dir);
  const fs::path taken = NumberedSamplePath(dir / "pos", 0);
  fs::create_directories(taken / "inside");
  std::ofstream(dir / "a.pgm", std::ios::binary) << Pgm(64, 128);
  std::string arguments = Quoted(dir / "pos");
  arguments += ' ';
  arguments += Quoted(dir / "a.pgm");
  arguments += " 2> ";
  arguments += Quoted(dir / "err");
  EXPECT_EQ(RunImporter(arguments), 1);
  EXPECT_EQ(ReadText(dir / "err"),
            "import_images: cannot write " + taken.string() + ": Is a directory\n");
  EXPECT_TRUE(fs::exists(taken / "inside"));
  fs::remove_all(dir);
}

// What the importer says about the directory after writing: the files in
// sequence, and the files left from before that a reader will or will never see.
TEST(ImportImages, SaysWhatTheDirectoryHoldsInSequenceAndWarnsAboutOldFiles) {
  const fs::path dir = ScratchDir("import_sequence");
  fs::remove_all(dir);
  const fs::path out = dir / "pos";
  fs::create_directories(out);
  std::ofstream(dir / "a.pgm", std::ios::binary) << Pgm(64, 128);
  struct Case {
    std::vector<int> before;  // files already there
    const char* first;
    std::string out;
    std::string err;
  };
  const std::string name = out.string();
  const std::string wrote = "import_images: wrote 1 sample file ";
  for (const Case& c : std::vector<Case>{
           {{},
            "0",
            name + " holds 1 sample file in sequence, f_0000000.dat ... f_0000000.dat\n",
            ""},
           {{0, 1, 2, 3, 9},
            "1",
            name + " holds 4 sample files in sequence, f_0000000.dat ... f_0000003.dat\n",
            "import_images: warning: f_0000002.dat ... f_0000003.dat after the ones written are "
            "left from before and read with them\n"
            "import_images: warning: the sequence ends before the missing f_0000004.dat, so 1 "
            "sample file from f_0000009.dat on is never read\n"},
           {{},
            "5",
            name + " holds no sample files in sequence (f_0000000.dat is missing)\n",
            "import_images: warning: the sequence ends before the missing f_0000000.dat, so 1 "
            "sample file from f_0000005.dat on is never read, the ones written among them\n"}}) {
    fs::remove_all(out);
    fs::create_directories(out);
    for (int n : c.before) std::ofstream(NumberedSamplePath(out, n)) << "0 0 1\n";
    std::ofstream(out / "notes.txt") << "not a sample file";
    ASSERT_EQ(RunImporter(Quoted(out) + " --first=" + c.first + " " + Quoted(dir / "a.pgm") +
                          " > " + Quoted(dir / "out") + " 2> " + Quoted(dir / "err")),
              0);
    const std::string said = ReadText(dir / "out");
    const std::size_t second = said.find('\n') + 1;
    EXPECT_TRUE(said.starts_with(wrote)) << said;
    EXPECT_EQ(said.substr(second), "import_images: " + c.out) << c.first;
    EXPECT_EQ(ReadText(dir / "err"), c.err) << c.first;
  }
  fs::remove_all(dir);
}

}  // namespace

}  // namespace trainer
