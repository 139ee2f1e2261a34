#include "samples/sample_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/whole_read.h"

namespace trainer {

void SampleUpdate::Clear() {
  listed_.fill(0);
}

void SampleUpdate::Set(int pixel, std::int32_t label) {
  labels_[pixel] = label;
  listed_[pixel] = 1;
}

namespace {

// Cloned for the widest vectors the CPU has, since the build targets any x86-64.
// Rewriting an unlisted pixel with its own value lets this run as a blend.
[[gnu::target_clones("avx512f", "avx2", "default")]] void Blend(const std::int32_t* labels,
                                                                const std::uint8_t* listed,
                                                                std::int32_t* image) {
  for (int i = 0; i < kPixelCount; ++i) image[i] = listed[i] ? labels[i] : image[i];
}

}  // namespace

void SampleUpdate::ApplyTo(LabelImage& image) const {
  Blend(labels_.data(), listed_.data(), image.data());
}

namespace {

// The characters the C library's %d skips before a number: blank, \t, \n, \v, \f, \r.
bool IsSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

struct FieldRule {
  const char* name;
  std::int32_t min;
  std::int32_t max;
};

constexpr FieldRule kFieldRules[3] = {{"x", 0, kImageWidth - 1},
                                      {"y", 0, kImageHeight - 1},
                                      {"label", kLowestBinnedLabel, kHighestBinnedLabel}};

// Lines are counted only when a message needs one, so the accepted path never
// pays for it. A line ends at LF, at CR LF, or at a CR alone; the count is 64-bit,
// right for any text.
std::uint64_t LineAt(std::string_view text, std::size_t at) {
  const auto before = text.substr(0, at);
  const auto feeds = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  const auto returns = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\r'));
  std::uint64_t returnsBeforeFeeds = 0;  // CR LF pairs, already counted as feeds
  for (std::size_t i = before.find("\r\n"); i != std::string_view::npos;
       i = before.find("\r\n", i + 2)) {
    ++returnsBeforeFeeds;
  }
  return 1 + feeds + returns - returnsBeforeFeeds;
}

// A token as a message shows it: quoted, cut short, any byte outside printable
// ASCII spelled \xNN, so that a binary file still gives a readable one-line message.
std::string Quoted(const char* begin, const char* end) {
  constexpr std::ptrdiff_t kShown = 24;
  std::string quoted = "'";
  for (const char* c = begin; c != end && c - begin < kShown; ++c) {
    if (*c >= 0x20 && *c < 0x7f) {
      quoted += *c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(*c));
      quoted += escape;
    }
  }
  quoted += end - begin > kShown ? "...'" : "'";
  return quoted;
}

Status Malformed(std::string_view text, std::size_t at, const std::string& what,
                 SampleUpdate& update) {
  update.Clear();
  return Status::Failure("line " + std::to_string(LineAt(text, at)) + ": " + what);
}

enum class TokenKind { kInteger, kNotInteger, kTooLarge };

// Reads the token at p (*p not white space) digit by digit and moves p past
// its digits. Saturating keeps the arithmetic in range however long the digit
// run is; a saturated magnitude is beyond every 32-bit integer. Kept out of
// line: the fast kernel rarely needs it, and inlined it costs that kernel's
// block loop registers.
[[gnu::noinline]] TokenKind ReadTokenDigitByDigit(const char*& p, const char* end,
                                                  std::int64_t& value) {
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  const char* const digits = p;
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 32;
  std::uint64_t magnitude = 0;
  while (p != end && IsDigit(*p)) {
    magnitude = std::min(magnitude * 10 + static_cast<std::uint64_t>(*p - '0'), kSaturated);
    ++p;
  }
  if (p == digits || (p != end && !IsSpace(*p))) return TokenKind::kNotInteger;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return TokenKind::kTooLarge;
  value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  return TokenKind::kInteger;
}

}  // namespace

Status ParseSampleTextReference(std::string_view text, SampleUpdate& update) {
  update.Clear();
  const char* const end = text.data() + text.size();
  const char* p = text.data();
  std::size_t tripleStart = 0;
  std::int32_t values[3];
  for (;;) {
    for (int field = 0; field < 3; ++field) {
      while (p != end && IsSpace(*p)) ++p;
      if (p == end) {
        if (field == 0) return {};
        return Malformed(text, tripleStart, "the file ends inside a triple", update);
      }
      const char* const token = p;
      const auto at = static_cast<std::size_t>(token - text.data());
      if (field == 0) tripleStart = at;
      std::int64_t value = 0;
      const TokenKind kind = ReadTokenDigitByDigit(p, end, value);
      if (kind != TokenKind::kInteger) {
        while (p != end && !IsSpace(*p)) ++p;
        return Malformed(
            text, at,
            Quoted(token, p) + (kind == TokenKind::kNotInteger ? " is not an integer"
                                                               : " does not fit a 32-bit integer"),
            update);
      }
      const FieldRule& rule = kFieldRules[field];
      if (value < rule.min || value > rule.max) {
        return Malformed(text, at,
                         std::string(rule.name) + " " + std::to_string(value) + " is outside " +
                             std::to_string(rule.min) + " ... " + std::to_string(rule.max),
                         update);
      }
      values[field] = static_cast<std::int32_t>(value);
    }
    update.Set(values[1] * kImageWidth + values[0], values[2]);
  }
}

static_assert(std::endian::native == std::endian::little, "bytes are combined in load order");

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Reads the token at p (*p not white space; p[0] ... p[8] readable).
// Unsigned tokens of up to 8 digits, nearly all of any sample file, are read
// eight bytes at a time with no branch on their length, which would be
// mispredicted on most tokens; the rest go digit by digit.
[[gnu::always_inline]] inline TokenKind ReadTokenWordAtATime(const char* p, const char* end,
                                                             std::int64_t& value) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const std::uint64_t digits = word ^ ('0' * kEveryByte);  // a digit byte becomes 0 ... 9
  // The high bit of a byte is set where digits holds 10 or more. A carry only
  // moves upwards, into bytes beyond the first non-digit, which are not used.
  const std::uint64_t nonDigits = ((digits + (0x80 - 10) * kEveryByte) | digits) & kHighBits;
  const int count = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) / 8;
  if (count == 0 || !IsSpace(p[count])) return ReadTokenDigitByDigit(p, end, value);
  // Shifting the digits to the top drops what follows them and reads like
  // leading zeros; then pairs of digits, quads and the eight are combined.
  std::uint64_t v = digits << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  v = ((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32)) +
       ((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32))) >>
      32;
  value = static_cast<std::int64_t>(v);
  return TokenKind::kInteger;
}

// Bit i set where block[i] is white space, for i = 0 ... 63; exact per byte
// (no carry crosses a byte), so every bit can be used.
[[gnu::always_inline]] inline std::uint64_t SpaceMask(const char* block) {
  constexpr std::uint64_t kLow7 = 0x7F * kEveryByte;
  std::uint64_t mask = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t word;
    std::memcpy(&word, block + 8 * i, sizeof word);
    const std::uint64_t low = word & kLow7;
    const std::uint64_t blankBits = ~(((low ^ (' ' * kEveryByte)) + kLow7) | word) & kHighBits;
    const std::uint64_t atLeast9 = low + (0x80 - '\t') * kEveryByte;
    const std::uint64_t atLeast14 = low + (0x80 - '\r' - 1) * kEveryByte;
    const std::uint64_t controlBits = atLeast9 & ~atLeast14 & ~word & kHighBits;
    // Gathers the eight high bits into the top byte, byte j's bit at position 56 + j.
    const std::uint64_t bits = ((blankBits | controlBits) >> 7) * 0x0102040810204080 >> 56;
    mask |= bits << (8 * i);
  }
  return mask;
}

bool InRange(std::int64_t value, const FieldRule& rule) {
  return value >= rule.min && value <= rule.max;
}

// The fast kernels' reading, compiled into each of them for its instruction set;
// the helpers it calls on the accepted path are inlined into it for the same reason.
[[gnu::always_inline]] inline Status ParseWordAtATime(std::string_view text, SampleUpdate& update) {
  update.Clear();
  // Tokens are found 64 bytes at a time from a white-space mask, so finding the
  // next token never waits for the one before to be read, and all tokens of a
  // block are read before their triples are checked and applied. A token that
  // starts in a block is read up to 8 bytes past the block's end, so the last
  // bytes of the text are scanned from a copy padded with blanks, which read
  // like the end of the text. Anything wrong hands the text to the reference,
  // which names the error.
  constexpr int kBlock = 64;
  constexpr int kReadPast = 8;
  constexpr int kTailSize = 2 * kBlock + kReadPast;
  char tail[kTailSize];
  const char* buffer = text.data();  // the text, and at its end the tail
  const char* bufferEnd = buffer + text.size();
  const char* block = buffer;
  std::uint64_t afterSpace = 1;  // whether the byte before the block is white space

  std::int64_t values[kBlock / 2 + 2];  // a block's values after those of an unfinished triple
  int valueCount = 0;
  for (;;) {
    if (bufferEnd - block < kBlock + kReadPast) {
      if (buffer == tail) break;
      std::fill(std::copy(block, bufferEnd, tail), tail + kTailSize, ' ');
      buffer = block = tail;
      bufferEnd = tail + kTailSize;
    }
    const std::uint64_t spaces = SpaceMask(block);
    std::uint64_t starts = ~spaces & (spaces << 1 | afterSpace);
    afterSpace = spaces >> 63;
    bool integers = true;
    for (; starts != 0; starts &= starts - 1) {
      const char* const token = block + std::countr_zero(starts);
      integers &=
          ReadTokenWordAtATime(token, bufferEnd, values[valueCount++]) == TokenKind::kInteger;
    }
    if (!integers) return ParseSampleTextReference(text, update);
    int used = 0;
    for (; used + 3 <= valueCount; used += 3) {
      const std::int64_t x = values[used];
      const std::int64_t y = values[used + 1];
      const std::int64_t label = values[used + 2];
      if (!(InRange(x, kFieldRules[0]) & InRange(y, kFieldRules[1]) &
            InRange(label, kFieldRules[2]))) {
        return ParseSampleTextReference(text, update);
      }
      update.Set(static_cast<int>(y) * kImageWidth + static_cast<int>(x),
                 static_cast<std::int32_t>(label));
    }
    std::copy(values + used, values + valueCount, values);
    valueCount -= used;
    block += kBlock;
  }
  if (valueCount != 0) return ParseSampleTextReference(text, update);
  return {};
}

}  // namespace

Status ParseSampleTextFast(std::string_view text, SampleUpdate& update) {
  return ParseWordAtATime(text, update);
}

#if defined(__x86_64__)
// The same reading with BMI1 and BMI2, whose single instructions for clearing the
// lowest bit, and-not and shifts by a register shorten the token scan.
[[gnu::target("bmi,bmi2")]] Status ParseSampleTextFastBmi2(std::string_view text,
                                                           SampleUpdate& update) {
  return ParseWordAtATime(text, update);
}
#endif

std::span<const SampleParserKernel> SampleParserKernels() {
  static const SampleParserKernel kernels[] = {
    {"reference", ParseSampleTextReference, true},
    {"fast", ParseSampleTextFast, true},
#if defined(__x86_64__)
    {"fast_bmi2", ParseSampleTextFastBmi2,
     __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0},
#endif
  };
  return kernels;
}

Status ParseSampleText(std::string_view text, SampleUpdate& update) {
  static const SampleParserKernel& fastest = FastestKernel(SampleParserKernels());
  return fastest.run(text, update);
}

Status SampleReader::Read(const std::string& path, SampleUpdate& update) {
  update.Clear();
  std::size_t length = 0;
  ReadStep step{};
  if (Status read = ReadRegularFile(path, kSampleFileCap, buffer_, length, step); !read.ok()) {
    return read;
  }
  const Status parsed = ParseSampleText({buffer_.data(), length}, update);
  if (parsed.ok()) return parsed;
  return Status::Failure(path + ": " + parsed.message());
}

}  // namespace trainer
