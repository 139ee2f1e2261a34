// libFuzzer target for the sample-file parser, the part of the trainer that reads
// untrusted bytes. For any input it must end (the fuzzer's timeout catches a
// hang) accepting the text or refusing it with a one-line printable message that
// names the line and no system error, write nothing outside the label image,
// leave the image untouched after an error, and the fast kernel the reader runs
// (ParseSampleText: fast_bmi2 where the CPU has BMI2) must agree with the
// reference on the result and every pixel. Built by scripts/run_fuzzer.sh with
// clang's -fsanitize=fuzzer; _GLIBCXX_ASSERTIONS there checks every array index
// inside the parser's update.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "samples/sample_reader.h"

namespace trainer {

namespace {

constexpr int kGuardWords = 64;
constexpr std::int32_t kGuardValue = 0x5A5A5A5A;

// A label image between guard words that no write may reach.
struct GuardedImage {
  std::int32_t before[kGuardWords];
  LabelImage image;
  std::int32_t after[kGuardWords];
};

// Labels a file cannot set (below every accepted label), different per pixel.
void FillUnset(GuardedImage& guarded) {
  for (int i = 0; i < kGuardWords; ++i) guarded.before[i] = guarded.after[i] = kGuardValue;
  for (int i = 0; i < kPixelCount; ++i) guarded.image[i] = -1000 - i;
}

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "sample reader fuzzer: %s\n", what);
  std::abort();
}

void CheckGuards(const GuardedImage& guarded) {
  for (int i = 0; i < kGuardWords; ++i) {
    Check(guarded.before[i] == kGuardValue && guarded.after[i] == kGuardValue,
          "a write reached outside the label image");
  }
}

bool IsOneLineOfPrintableText(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Both are large; static so that each run does not put 80 KB on the stack.
SampleUpdate fastUpdate;
SampleUpdate referenceUpdate;
GuardedImage fastImage;
GuardedImage referenceImage;

}  // namespace

}  // namespace trainer

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trainer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // An update left over from the input before must not show through.
  fastUpdate.Set(kPixelCount - 1, 7);
  const Status fast = ParseSampleText(text, fastUpdate);
  const Status reference = ParseSampleTextReference(text, referenceUpdate);

  Check(fast.systemError() == 0, "text gave a system error");
  if (!fast.ok()) {
    Check(fast.message().rfind("line ", 0) == 0, "an error message that names no line");
    Check(IsOneLineOfPrintableText(fast.message()),
          "an error message that is not one printable line");
  }
  Check(fast.message() == reference.message() && fast.systemError() == reference.systemError(),
        "the fast kernel and the reference disagree on the result");

  FillUnset(fastImage);
  FillUnset(referenceImage);
  fastUpdate.ApplyTo(fastImage.image);
  referenceUpdate.ApplyTo(referenceImage.image);
  CheckGuards(fastImage);
  CheckGuards(referenceImage);
  Check(fastImage.image == referenceImage.image,
        "the fast kernel and the reference set different pixels");
  for (int i = 0; i < kPixelCount; ++i) {
    const std::int32_t label = fastImage.image[i];
    if (fast.ok()) {
      Check(label == -1000 - i || (label >= kLowestBinnedLabel && label <= kHighestBinnedLabel),
            "an accepted text set a label outside the accepted range");
    } else {
      Check(label == -1000 - i, "a malformed text changed the image");
    }
  }
  return 0;
}
