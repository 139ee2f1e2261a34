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

#include "common/input_caps.h"
#include "common/kernel_list.h"
#include "common/status.h"
#include "common/types.h"
#include "samples/label_range.h"  // the labels a sample may hold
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

// No sample file comes near this size (common/input_caps.h); a larger one is a
// mistake, such as a sparse file or a device behind the name, and reading it in
// would only exhaust memory.
inline constexpr std::size_t kMaxSampleFileBytes = kSampleFileCap.bytes;

// Parses sample text into update (cleared first). Integers are decimal with an
// optional sign directly before the digits, separated by the white space %d skips;
// a token must end at white space or at the end of the text. A failure's message
// says where and what is wrong, for the caller to put after the file's name
// ("line 12: x 64 is outside 0 ... 63"), and leaves update listing no pixel, so
// applying it changes nothing. Every kernel below gives this same result;
// ParseSampleText runs the fastest.
Status ParseSampleText(std::string_view text, SampleUpdate& update);

// One character at a time: the reading the fast kernel is checked against, and
// the one place error messages are worded.
Status ParseSampleTextReference(std::string_view text, SampleUpdate& update);

// Tokens found 64 bytes at a time and read 8 bytes at a time. On any text it
// would reject, it hands the whole text to the reference, so that the reference
// alone words the message. Needs no more than the base instruction set.
Status ParseSampleTextFast(std::string_view text, SampleUpdate& update);

#if defined(__x86_64__)
// The same kernel compiled with BMI1 and BMI2; runs only where its
// SampleParserKernels() entry says runsHere.
Status ParseSampleTextFastBmi2(std::string_view text, SampleUpdate& update);
#endif

using SampleParserKernel = Kernel<Status(std::string_view text, SampleUpdate& update)>;

// The reference first, then "fast", then "fast_bmi2" on x86-64.
std::span<const SampleParserKernel> SampleParserKernels();

// What the message of a file that cannot be opened says after "<path>: ", before
// the system's reason.
inline constexpr std::string_view kOpenFailed = "open failed: ";

// Reads whole files (common/whole_read.h) into a buffer it keeps, so reading a
// set allocates only while the buffer grows to the largest file. A failure's message is the path,
// ": ", and what is wrong: the failed step and the system's reason (kOpenFailed then "Permission
// denied", or "read failed: ...", with the errno as system error), the path's kind when it names no
// regular file, a size above kMaxSampleFileBytes, or the parser's message; the update then lists no
// pixel. Never blocks on what the path names: a FIFO without a writer or a device is refused
// without being read.
class SampleReader {
 public:
  Status Read(const std::string& path, SampleUpdate& update);

 private:
  std::string buffer_;
};

}  // namespace trainer
