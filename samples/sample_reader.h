// Reading one sample file: whitespace-separated (x, y, label) triples that set
// pixels of a label image. A file may list any subset of pixels in any order;
// the last triple for a pixel wins. Content outside the format is an error that
// names the file, the line and what is wrong; nothing outside the image is written.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/kernel_list.h"
#include "common/types.h"
#include "features/label_bin.h"  // a label is valid when it has a label bin
#include "samples/sample_layout.h"

namespace trainer {

// The pixels one file sets, with the label of the last triple for each.
class SampleUpdate {
 public:
  void Clear();
  void Set(int pixel, std::int32_t label);
  // Writes the listed pixels into image; every other pixel keeps its label.
  void ApplyTo(LabelImage& image) const;

 private:
  std::array<std::int32_t, kPixelCount> labels_{};
  std::array<std::uint8_t, kPixelCount> listed_{};
};

// No sample file comes near this size (a full image in the usual layout is
// about 100 KB); a larger one is a mistake, such as a sparse file or a device
// behind the name, and reading it in would only exhaust memory.
inline constexpr std::size_t kMaxSampleFileBytes = std::size_t{64} << 20;

// kNotSampleFile: the path names no regular file, or one larger than kMaxSampleFileBytes.
enum class ReadStatus { kOk, kCannotOpen, kMalformed, kReadError, kNotSampleFile };

struct ReadOutcome {
  ReadStatus status;
  // Empty when kOk; otherwise what a message shows after the path, e.g.
  // "line 12: x 64 is outside 0 ... 63" or "open failed: Permission denied".
  std::string detail;
};

// Parses sample text into update (cleared first). Integers are decimal with an
// optional sign directly before the digits, separated by the white space %d skips;
// a token must end at white space or at the end of the text. Anything but kOk
// leaves update listing no pixel, so applying it changes nothing. Every kernel
// below gives this same outcome; ParseSampleText runs the fastest.
ReadOutcome ParseSampleText(std::string_view text, SampleUpdate& update);

// One character at a time: the reading the fast kernel is checked against, and
// the one place error messages are worded.
ReadOutcome ParseSampleTextReference(std::string_view text, SampleUpdate& update);

// Tokens found 64 bytes at a time and read 8 bytes at a time. On any text it
// would reject, it hands the whole text to the reference, so that the reference
// alone words the message. Needs no more than the base instruction set.
ReadOutcome ParseSampleTextFast(std::string_view text, SampleUpdate& update);

#if defined(__x86_64__)
// The same kernel compiled with BMI1 and BMI2; runs only where its
// SampleParserKernels() entry says runsHere.
ReadOutcome ParseSampleTextFastBmi2(std::string_view text, SampleUpdate& update);
#endif

using SampleParserKernel = Kernel<ReadOutcome(std::string_view text, SampleUpdate& update)>;

// The reference first, then "fast", then "fast_bmi2" on x86-64.
std::span<const SampleParserKernel> SampleParserKernels();

// Reads whole files into a buffer it keeps, so reading a set allocates only while
// the buffer grows to the largest file. kCannotOpen and kReadError carry the
// failed step and the system's error text ("open failed: ..."); the update then
// lists no pixel. Never blocks on what the path names: a FIFO without a writer
// or a device is refused as kNotSampleFile without being read.
class SampleReader {
 public:
  ReadOutcome Read(const std::string& path, SampleUpdate& update);

 private:
  std::vector<char> buffer_;
};

}  // namespace trainer
