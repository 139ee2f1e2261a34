#include "driver/console_encoding.h"

#include <iconv.h>

#include <cerrno>

namespace trainer {

namespace {

constexpr char kCp932[] = "CP932";
constexpr char kUtf8[] = "UTF-8";

}  // namespace

Status Cp932Available() {
  const iconv_t converter = ::iconv_open(kCp932, kUtf8);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return Status::Failure(
        std::string("no conversion from UTF-8 to CP932 on this system: ") + SystemErrorText(errno),
        errno);
  }
  ::iconv_close(converter);
  return {};
}

std::string ToCp932(std::string_view utf8) {
  const iconv_t converter = ::iconv_open(kCp932, kUtf8);
  std::string out;
  // A UTF-8 character of up to 4 bytes is at most 2 bytes of CP932.
  std::string buffer(utf8.size() + 1, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  while (inLeft > 0) {
    char* next = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t converted = ::iconv(converter, &in, &inLeft, &next, &outLeft);
    out.append(buffer.data(), next);
    if (converted == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: a character CP932 lacks, or not UTF-8. One '?' for
      // the lead byte and the continuation bytes after it.
      out += '?';
      do {
        ++in;
        --inLeft;
      } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xc0) == 0x80);
    }
  }
  ::iconv_close(converter);
  return out;
}

}  // namespace trainer
