// The sample-file reader: what it accepts, what it rejects and with which
// message, the file names of the sample set, and reading through the file system.
#include "samples/sample_reader.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reference/test_files.h"

namespace trainer {

namespace fs = std::filesystem;

namespace {

// Checks the parser by applying each resulting update to a full label image and comparing whole
// images, so a stray pixel fails a test just as a missing one does. Tables of good and bad texts
// run through the kernels this CPU supports, and seeded random texts set those kernels against one
// another and against sscanf. The fixture tests then send real files through SampleReader, where
// messages gain the path as a prefix. The fill value -7777 lies outside the label range -10 ...
// 260, so an untouched pixel cannot pass for a set one.
constexpr std::int32_t kUnset = -7777;

LabelImage UnsetImage() {
  LabelImage image;
  image.fill(kUnset);
  return image;
}

// The image an update turns an all-unset image into.
LabelImage Applied(const SampleUpdate& update) {
  LabelImage image = UnsetImage();
  update.ApplyTo(image);
  return image;
}

// The parser kernels this CPU runs; SampleParserKernels.EveryKernelRunsHere names the others.
std::vector<SampleParserKernel> KernelsRunHere() {
  std::vector<SampleParserKernel> kernels;
  for (const SampleParserKernel& kernel : SampleParserKernels()) {
    if (kernel.runsHere) kernels.push_back(kernel);
  }
  return kernels;
}

// Builds the expected image from a sparse map whose keys are y * 64 + x. Pixels not in the map
// stay kUnset, so a comparison with it also proves that nothing else was written.
LabelImage WithPixels(const std::map<int, std::int32_t>& pixels) {
  LabelImage image = UnsetImage();
  for (const auto& [pixel, label] : pixels) image[pixel] = label;
  return image;
}

// One accepted text and the pixels it must set. The name becomes part of the test name, so it has
// to be unique and made of letters and digits.
struct ValidCase {
  const char* name;
  std::string text;
  std::map<int, std::int32_t> pixels;
};

// Cases print as their names, not as raw bytes.
void PrintTo(const ValidCase& c, std::ostream* os) {
  *os << c.name;
}

class ValidText : public ::testing::TestWithParam<ValidCase> {};

// Each case runs every kernel this CPU runs.
TEST_P(ValidText, SetsExactlyTheListedPixels) {
  for (const SampleParserKernel& kernel : KernelsRunHere()) {
    SCOPED_TRACE(kernel.name);
    // A new update for each kernel keeps one kernel's result from hiding that another wrote
    // nothing.
    SampleUpdate update;
    const Status parsed = kernel.run(GetParam().text, update);
    EXPECT_TRUE(parsed.ok()) << parsed.message();
    EXPECT_EQ(Applied(update), WithPixels(GetParam().pixels));
  }
}

// The triples "1 2 30" and "4 5 60": pixel 2 * 64 + 1 = 129 gets 30 and pixel 5 * 64 + 4 = 324
// gets 60.
const std::map<int, std::int32_t> kTwoPixels = {{2 * 64 + 1, 30}, {5 * 64 + 4, 60}};

// Lines "x y label" for pixels 0 ... count - 1, long enough to be read in many blocks.
std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // The label runs through the whole range -10 ... 260 and starts again after 271 lines. For i =
    // 300 the line is "44 4 19": 300 % 64 = 44, 300 / 64 = 4 and 300 % 271 - 10 = 19. A count
    // above 8192 would give a y past 127.
    text += std::to_string(i % 64) + " " + std::to_string(i / 64) + " " +
            std::to_string(i % 271 - 10) + "\n";
  }
  return text;
}

// The pixels that Lines(count) sets. The label formula must stay the same as the one there, or the
// EveryPixel case fails.
std::map<int, std::int32_t> LinePixels(int count) {
  std::map<int, std::int32_t> pixels;
  for (int i = 0; i < count; ++i) pixels[i] = i % 271 - 10;
  return pixels;
}

// The cases fix the edges of the format: white space of six kinds separates numbers, a triple may
// span lines, signs and leading zeros are allowed, and an empty text is valid and sets nothing.
// When a pixel is listed twice the later label stays: "3 5 10" and then "3 5 200" leave 200 at 5 *
// 64 + 3 = 323. Tokens of eight and nine digits stand side by side to cover both lengths.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidText,
    ::testing::Values(
        ValidCase{"Lf", "1 2 30\n4 5 60\n", kTwoPixels},
        ValidCase{"CrLf", "1 2 30\r\n4 5 60\r\n", kTwoPixels},
        ValidCase{"NoFinalLineEnd", "1 2 30\n4 5 60", kTwoPixels},
        ValidCase{"TriplesOverThreeLines", "1\n2\n30\n4\r\n5\r\n60\r\n", kTwoPixels},
        ValidCase{"AllWhiteSpaceKinds", "\n\n \t1\v2\f30\r\r\n\n   4  5\t\t60 \n\n", kTwoPixels},
        ValidCase{"LastTripleWins", "3 5 10\n3 5 200\n", {{323, 200}}},
        ValidCase{"LastPixel", "63 127 255\n", {{8191, 255}}},
        ValidCase{"FirstPixel", "0 0 0\n", {{0, 0}}}, ValidCase{"Empty", "", {}},
        ValidCase{"OnlyWhiteSpace", " \r\n\t\v\f\n", {}},
        ValidCase{"Signs", "+5 +0 -10\n-0 +1 +260\n", {{5, -10}, {64, 260}}},
        ValidCase{"LeadingZeros", "007 0000 0000000000000000000000255\n", {{7, 255}}},
        ValidCase{"EightDigitTokens", "00000063 00000127 00000255 \n", {{8191, 255}}},
        ValidCase{"NineDigitTokens", "000000063 000000127 000000255 \n", {{8191, 255}}},
        ValidCase{"EveryPixel", Lines(kPixelCount), LinePixels(kPixelCount)},
        ValidCase{"LabelBounds", "0 127 -10\n63 0 260\n", {{127 * 64, -10}, {63, 260}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One rejected text and the exact message it must give, line number included.
struct MalformedCase {
  const char* name;
  std::string text;
  const char* detail;
};

// GoogleTest finds this overload through the type of its argument, so it has to stay in the same
// namespace as MalformedCase.
void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.name;
}

class MalformedText : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedText, NamesTheLineAndListsNoPixel) {
  for (const SampleParserKernel& kernel : KernelsRunHere()) {
    SCOPED_TRACE(kernel.name);
    SampleUpdate update;
    ASSERT_TRUE(kernel.run("1 1 1\n2 2 2\n", update).ok());  // must not survive the failed parse
    const Status parsed = kernel.run(GetParam().text, update);
    EXPECT_EQ(parsed.message(), GetParam().detail);
    // Malformed content is no failed system call, so the error number stays 0.
    EXPECT_EQ(parsed.systemError(), 0);
    // A failed parse leaves the update empty: neither the earlier good text nor the triples before
    // the bad token may show.
    EXPECT_EQ(Applied(update), UnsetImage());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedText,
    ::testing::Values(
        MalformedCase{"DigitsThenLetter", "1 2 3\n12a 5 6\n", "line 2: '12a' is not an integer"},
        MalformedCase{"Letter", "x", "line 1: 'x' is not an integer"},
        MalformedCase{"DoubleSign", "1 2 --3", "line 1: '--3' is not an integer"},
        MalformedCase{"LonePlus", "1 + 3", "line 1: '+' is not an integer"},
        MalformedCase{"LoneMinusAtEnd", "1 2 -", "line 1: '-' is not an integer"},
        MalformedCase{"SignSpaceDigits", "- 1 2 3", "line 1: '-' is not an integer"},
        MalformedCase{"Commas", "1,2,3\n", "line 1: '1,2,3' is not an integer"},
        MalformedCase{"Decimal", "1 2 3.0\n", "line 1: '3.0' is not an integer"},
        MalformedCase{"NulByte", std::string("1 2 3\0", 6), "line 1: '3\\x00' is not an integer"},
        MalformedCase{"BinaryBytes", "1 2 \x01\xff", "line 1: '\\x01\\xFF' is not an integer"},
        MalformedCase{"LongTokenIsCut", "1 2 " + std::string(30, 'a'),
                      "line 1: 'aaaaaaaaaaaaaaaaaaaaaaaa...' is not an integer"},
        MalformedCase{"CrLfLineCount", "1 2 3\r\n4 5 6\r\n7 8 x9\r\n",
                      "line 3: 'x9' is not an integer"},
        MalformedCase{"LfLineCount", "1 2 3\n4 5 6\n7 8 x9\n", "line 3: 'x9' is not an integer"},
        MalformedCase{"CrOnlyLineCount", "1 2 3\r4 5 6\r7 8 x9\r",
                      "line 3: 'x9' is not an integer"},
        // A CR alone ends a line, a CR LF one line, not two.
        MalformedCase{"MixedLineEnds", "1 2 3\r\r\n\n4 5 6\r7 8 x9",
                      "line 5: 'x9' is not an integer"},
        MalformedCase{"AboveInt32", "2147483648 0 0",
                      "line 1: '2147483648' does not fit a 32-bit integer"},
        MalformedCase{"BelowInt32", "-2147483649 0 0",
                      "line 1: '-2147483649' does not fit a 32-bit integer"},
        MalformedCase{"FarAboveInt32", "1 1 99999999999999999999",
                      "line 1: '99999999999999999999' does not fit a 32-bit integer"},
        MalformedCase{"Int32MinIsRange", "-2147483648 0 0",
                      "line 1: x -2147483648 is outside 0 ... 63"},
        MalformedCase{"XTooLarge", "\n\n64 0 0", "line 3: x 64 is outside 0 ... 63"},
        MalformedCase{"XNegative", "-1 0 0", "line 1: x -1 is outside 0 ... 63"},
        MalformedCase{"YTooLarge", "0 128 0", "line 1: y 128 is outside 0 ... 127"},
        MalformedCase{"YNegative", "0 -1 0", "line 1: y -1 is outside 0 ... 127"},
        MalformedCase{"LabelTooLarge", "0 0 261", "line 1: label 261 is outside -10 ... 260"},
        MalformedCase{"LabelTooSmall", "0 0 -11", "line 1: label -11 is outside -10 ... 260"},
        MalformedCase{"RangeCheckedOnOwnLine", "0\n\n0\n\n300",
                      "line 5: label 300 is outside -10 ... 260"},
        MalformedCase{"AfterManyLines", Lines(300) + "1 2 x\n" + Lines(300),
                      "line 301: 'x' is not an integer"},
        MalformedCase{"RangeAfterManyLines", Lines(300) + "1 2 300\n" + Lines(300),
                      "line 301: label 300 is outside -10 ... 260"},
        MalformedCase{"LongFileEndsInsideTriple", Lines(300) + "1 2",
                      "line 301: the file ends inside a triple"},
        MalformedCase{"EndsAfterX", "1 2 3\n4", "line 2: the file ends inside a triple"},
        MalformedCase{"EndsAfterY", "1 2 3\n4 5\n\n", "line 2: the file ends inside a triple"},
        MalformedCase{"EndsInsideSplitTriple", "1 2 3\n\n4\n5\n",
                      "line 3: the file ends inside a triple"}),
    [](const auto& info) { return std::string(info.param.name); });

// With 1346 positive samples, indices 0 ... 1345 fall in posDat and the rest in negDat, where
// numbering starts again: 11345 - 1346 = 9999.
TEST(SamplePath, NamesBothDirectoriesNumberedFromZero) {
  const struct {
    int index;
    const char* path;
  } cases[] = {{0, "/d/BoostingData/posDat_64x128/f_0000000.dat"},
               {1345, "/d/BoostingData/posDat_64x128/f_0001345.dat"},
               {1346, "/d/BoostingData/negDat_64x128/f_0000000.dat"},
               {11345, "/d/BoostingData/negDat_64x128/f_0009999.dat"}};
  for (const auto& c : cases) EXPECT_EQ(SamplePath("/d/", c.index, 1346), c.path) << c.index;
}

// The part after the root is 40 characters long, so a root of 159 gives a path of 199. A longer
// directory or file name would change both numbers.
TEST(SamplePath, LongestRootFillsTheBuffer) {
  const std::string root = "/" + std::string(157, 'r') + "/";
  ASSERT_EQ(root.size(), 159u);
  const std::string path = SamplePath(root, 11345, 1346);
  EXPECT_EQ(path.size(), 199u);
  EXPECT_EQ(path, root + "BoostingData/negDat_64x128/f_0009999.dat");
}

// A random text of one of four kinds: any bytes; characters of the format in
// any order; valid triples with varied white space, signs and leading zeros,
// sometimes cut short; or a long valid text with one byte changed.
std::string RandomText(std::mt19937& random) {
  // Digits fill 28 of the 42 places, so random picks often form numbers. The NUL near the end is
  // one of the characters to draw.
  static constexpr char kFormatCharacters[] =
      "0123456789012345678901234567 \n\n\r\t\v\f+-xa.\0\xff";
  static constexpr char kSpaces[] = " \n\r\t\v\f";
  const auto pick = [&](const char* characters, std::size_t count) {
    // The count comes from sizeof, which includes the terminating NUL of the literal; subtracting
    // 1 keeps that one from being drawn.
    return characters[random() % (count - 1)];
  };
  std::string text;
  switch (random() % 4) {
    case 0:
      text.resize(random() % 200);
      for (char& c : text) c = static_cast<char>(random());
      break;
    case 1:
      text.resize(random() % 200);
      for (char& c : text) c = pick(kFormatCharacters, sizeof kFormatCharacters);
      break;
    case 2:
      for (int triple = random() % 40; triple > 0; --triple) {
        // The cast to int comes before the subtraction, because random() is unsigned and a small
        // remainder minus 10 would wrap around.
        const int values[3] = {static_cast<int>(random() % 64), static_cast<int>(random() % 128),
                               static_cast<int>(random() % 271) - 10};
        for (int value : values) {
          text += std::string(1 + random() % 2, pick(kSpaces, sizeof kSpaces));
          // A plus goes only before values that print without a minus, since "+-5" has two signs
          // and is not an integer.
          if (value >= 0 && random() % 4 == 0) text += "+";
          // One number in eight gets up to nine zeros in front, the others at most one, so token
          // lengths vary from one digit to twelve, as in nine zeros and then 127.
          text += std::string(random() % 8 == 0 ? random() % 10 : random() % 2, '0');
          text += std::to_string(value);
        }
        text += pick(kSpaces, sizeof kSpaces);
      }
      // The size + 1 allows the full length as a result and avoids a division by zero when no
      // triple was written.
      if (random() % 4 == 0) text.resize(random() % (text.size() + 1));
      break;
    default:
      text = Lines(random() % 200);
      // Lines(0) is empty, and then there is no byte to change and no valid remainder to take.
      if (!text.empty()) {
        text[random() % text.size()] = pick(kFormatCharacters, sizeof kFormatCharacters);
      }
  }
  return text;
}

// Reports kernels the CPU cannot run as a skipped test, so that the shorter coverage of the other
// tests shows in the results instead of passing unnoticed.
TEST(SampleParserKernels, EveryKernelRunsHere) {
  std::string skipped;
  for (const SampleParserKernel& kernel : SampleParserKernels()) {
    if (!kernel.runsHere) skipped += std::string(" ") + kernel.name;
  }
  if (!skipped.empty()) GTEST_SKIP() << "cannot run on this CPU, skipped:" << skipped;
}

// Every kernel gives the reference's outcome on every text, and the C library's
// %d is the oracle for the texts the reference accepts.
TEST(SampleParserKernels, RandomTextReadsAsTheReferenceAndAsScanfDoes) {
  const std::vector<SampleParserKernel> kernelsRunHere = KernelsRunHere();
  // The first kernel that runs here serves as the reference. front() and subspan(1) need at least
  // one such kernel; with exactly one, the inner loop does nothing and only the sscanf check
  // remains.
  const std::span<const SampleParserKernel> kernels = kernelsRunHere;
  // The fixed seed gives the same sequence of random numbers in each run, so a failing text can be
  // met again.
  std::mt19937 random(12345);
  // Both updates are reused over the trials, so pixels left from an earlier text would show up
  // against the expected image.
  SampleUpdate reference;
  SampleUpdate other;
  int accepted = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    const std::string text = RandomText(random);
    const std::vector<char> exact(text.begin(), text.end());  // no byte to read past the end
    const Status parsed = kernels.front().run({exact.data(), exact.size()}, reference);
    for (const SampleParserKernel& kernel : kernels.subspan(1)) {
      const Status otherParsed = kernel.run({exact.data(), exact.size()}, other);
      ASSERT_EQ(otherParsed.message(), parsed.message()) << kernel.name << " on \"" << text << '"';
      ASSERT_EQ(Applied(other), Applied(reference)) << kernel.name << " on \"" << text << '"';
    }
    ASSERT_EQ(parsed.systemError(), 0);
    if (!parsed.ok()) {
      ASSERT_TRUE(parsed.message().starts_with("line ")) << parsed.message();
      continue;
    }
    ++accepted;
    // Only accepted texts get here, so x, y and label are in range and the index below stays
    // inside the image. The table above expects a NUL byte to be refused, which means c_str() ends
    // where the text does.
    LabelImage expected = UnsetImage();
    const char* at = text.c_str();
    int x, y, label, used;
    // %n stores how many characters were consumed and does not count towards the result, so a full
    // triple gives 3. Later triples overwrite earlier ones, as in the parser.
    while (std::sscanf(at, "%d %d %d%n", &x, &y, &label, &used) == 3) {
      expected[y * 64 + x] = label;
      at += used;
    }
    ASSERT_EQ(Applied(reference), expected) << '"' << text << '"';
  }
  // Guards against a test that proves little: if nearly all texts were rejected, the sscanf
  // comparison would hardly run.
  EXPECT_GT(accepted, 5000);
}

// A text of 2^31 line feeds followed by "1 2 x", without 2 GiB of memory: one
// MiB of line feeds is mapped again and again into one reserved range.
TEST(SampleText, LineNumbersPastTwoToTheThirtyFirst) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  constexpr std::size_t kFeeds = std::size_t{1} << 31;
  const std::string tail = "1 2 x\n";
  const int feeds = memfd_create("line_feeds", MFD_CLOEXEC);
  ASSERT_GE(feeds, 0);
  const std::string chunk(kChunk, '\n');
  ASSERT_EQ(write(feeds, chunk.data(), kChunk), static_cast<ssize_t>(kChunk));
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t total = kFeeds + page;
  // Reserves one continuous address range without access or memory behind it. The fixed mappings
  // below replace it piece by piece, so they cannot land on top of other mappings of the process.
  char* const text = static_cast<char*>(
      mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  ASSERT_NE(text, MAP_FAILED);
  // 2048 mappings of the same 1 MiB file fill the 2 GiB, and they share the same physical pages.
  for (std::size_t at = 0; at < kFeeds; at += kChunk) {
    ASSERT_NE(mmap(text + at, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, feeds, 0), MAP_FAILED);
  }
  // The tail needs a writable page of its own, because the line feed mappings are read-only and
  // shared.
  ASSERT_NE(mmap(text + kFeeds, page, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
            MAP_FAILED);
  std::memcpy(text + kFeeds, tail.data(), tail.size());
  SampleUpdate update;
  const Status parsed = ParseSampleText({text, kFeeds + tail.size()}, update);
  EXPECT_EQ(parsed.message(), "line 2147483649: 'x' is not an integer");
  munmap(text, total);
  close(feeds);
}

// Gives each test its own directory, reader and update. dir_ is initialized from temp_, so temp_
// has to be declared first.
class SampleReaderFiles : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of this
    // statement, so the content is in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  const TemporaryDirectory temp_{"sample_reader"};
  const fs::path dir_ = temp_.path();
  SampleReader reader_;
  SampleUpdate update_;
};

// The first file has 8192 * 9 = 73728 bytes, the second only 13 and no final line end. If the
// reader went on into old buffer content, the next byte would be the '2' at offset 13 of the big
// file, and the label 60 would become 602.
TEST_F(SampleReaderFiles, ReadsWithTheReusedBufferOnlyTheCurrentFile) {
  std::string big;
  for (int i = 0; i < 8192; ++i) big += "63 127 9\n";
  ASSERT_TRUE(reader_.Read(Write("big.dat", big), update_).ok());
  const Status read = reader_.Read(Write("small.dat", "1 2 30\n4 5 60"), update_);
  EXPECT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(Applied(update_), WithPixels(kTwoPixels));
}

TEST_F(SampleReaderFiles, ReportsTheLineOfMalformedContent) {
  const std::string path = Write("bad.dat", "1 2 3\n1 2 3\n64 0 0\n");
  const Status read = reader_.Read(path, update_);
  EXPECT_EQ(read.message(), path + ": line 3: x 64 is outside 0 ... 63");
  EXPECT_EQ(read.systemError(), 0);
}

// Here a system call fails, so the status carries its errno besides the text, unlike the refusals
// that are about content or file type.
TEST_F(SampleReaderFiles, MissingFileCannotBeOpened) {
  const std::string path = (dir_ / "absent.dat").string();
  const Status read = reader_.Read(path, update_);
  EXPECT_EQ(read.message(), path + ": open failed: No such file or directory");
  EXPECT_EQ(read.systemError(), ENOENT);
  EXPECT_EQ(Applied(update_), UnsetImage());
}

// Paths that name something a sample file cannot be: refused without blocking
// and without reading; a file at the size limit is still read.
TEST_F(SampleReaderFiles, RefusesWhatIsNoSampleFile) {
  const fs::path fifo = dir_ / "fifo";  // no writer: a blocking open would wait forever
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const fs::path atLimit = dir_ / "at_limit.dat";
  const fs::path overLimit = dir_ / "over_limit.dat";
  // The files must exist before resize_file can set their size.
  Write("at_limit.dat", "");
  Write("over_limit.dat", "");
  fs::resize_file(atLimit, kMaxSampleFileBytes);  // sparse: zero bytes, no disk
  fs::resize_file(overLimit, kMaxSampleFileBytes + 1);
  const std::string tooLarge = "larger than 64 MiB, the most a sample file may hold";
  const struct {
    fs::path path;
    std::string detail;  // after "<path>: "
  } kCases[] = {
      {dir_, "is a directory, not a regular file"},
      {fifo, "is a FIFO, not a regular file"},
      {"/dev/zero", "is a character device, not a regular file"},
      {"/dev/null", "is a character device, not a regular file"},
      {overLimit, tooLarge},
      {atLimit,
       "line 1: "
       "'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00"
       "\\x00\\x00\\x00\\x00\\x00\\x00...' is not an integer"},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.path);
    const Status read = reader_.Read(test.path.string(), update_);
    EXPECT_EQ(read.message(), test.path.string() + ": " + test.detail);
    EXPECT_EQ(read.systemError(), 0);
    EXPECT_EQ(Applied(update_), UnsetImage());
  }
}

}  // namespace

}  // namespace trainer
