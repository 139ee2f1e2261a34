#include "common/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/crlf.h"

namespace {
// Redirected output is written in chunks of this size rather than per message.
constexpr std::size_t kFlushThreshold = 1 << 16;
}  // namespace

Console::Console(int fd) : fd_(fd), interactive_(isatty(fd) == 1) {}

Console::~Console() {
  Flush();
}

void Console::Print(std::string_view text) {
  AppendCrlf(text, pending_);
  if (interactive_ || pending_.size() >= kFlushThreshold) Flush();
}

void Console::Printf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (length < 0) return;
  Print(std::string_view(line, std::min<std::size_t>(length, sizeof line - 1)));
}

void Console::Flush() {
  Write(pending_);
  pending_.clear();
}

void Console::Write(std::string_view bytes) {
  // A console that can no longer be written (a closed pipe, a full disk behind a
  // redirection) must not stop the training: its results are the files.
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Console::Pause() {
  Flush();
  std::getchar();
}
