// The most the programs read of each kind of file that comes from outside. A
// file above its kind's cap is refused before anything is allocated for it, so
// that a device, a sparse file or a forged header cannot exhaust memory; every
// cap is far above what the kind holds in use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trainer {

// A cap in bytes, and the kind's name as a message uses it ("a sample file").
struct FileCap {
  std::uint64_t bytes;
  std::string_view kind;
};

inline constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A full 64 x 128 window in the usual layout is about 100 KB.
inline constexpr FileCap kSampleFileCap{64 * kMiB, "a sample file"};

// The pixels of one image or scene, checked from its header before any pixel
// buffer exists: 16384 x 16384, the largest scene make_samples writes, or any
// other shape of as many pixels.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;
static_assert(kMaxImagePixels == 16384 * 16384, "--help states the cap as 16384 x 16384");

// An image file holds its pixels, one byte each, and a little more.
inline constexpr FileCap kImageFileCap{2 * kMaxImagePixels, "an image file"};

// A true-box CSV line is about 40 bytes: more than a million boxes.
inline constexpr FileCap kTruthFileCap{64 * kMiB, "a truth CSV"};

// boost.dat and EvaluatedValue.dat: a line per round, appended run after run.
inline constexpr FileCap kModelFileCap{256 * kMiB, "a model file"};

// A round's LUT file: a few hundred bytes. The tables are read several at a
// time, so their cap bounds what that may hold at once.
inline constexpr FileCap kLookupTableFileCap{1 * kMiB, "a look-up table file"};

// A saved trainer console: a few lines per round.
inline constexpr FileCap kLogFileCap{256 * kMiB, "a saved console"};

// The per-round rates CSV of score_model --per-round: a line per round.
inline constexpr FileCap kRatesFileCap{256 * kMiB, "a rates CSV"};

// The window scores CSV of score_model --scores: a line per window, the
// window's file named in it.
inline constexpr FileCap kScoresFileCap{256 * kMiB, "a scores CSV"};

// A rejection trace of calibrate_rejection, read by detect --reject: a line per
// round.
inline constexpr FileCap kRejectionTraceCap{256 * kMiB, "a rejection trace"};

// The record of the windows mine_negatives has written: a line per window.
inline constexpr FileCap kMinedRecordCap{256 * kMiB, "a mined-window record"};

// A cap as messages and --help show it: "64 MiB", or "100 bytes" when it is no
// whole number of MiB.
inline std::string CapText(const FileCap& cap) {
  if (cap.bytes % kMiB == 0) return std::to_string(cap.bytes / kMiB) + " MiB";
  return std::to_string(cap.bytes) + " bytes";
}

}  // namespace trainer
