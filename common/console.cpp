#include "common/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "common/crlf.h"
#include "common/interrupted_call.h"

namespace trainer {

namespace {

// Redirected output is written in chunks of this size rather than per message...
constexpr std::size_t kFlushThreshold = 1 << 16;
// ... unless its first bytes have waited this long, so that a pipe shows progress.
constexpr std::chrono::milliseconds kMaxHoldBack{100};

// Waits until fd, a non-blocking descriptor that refused bytes, takes more.
// False when it never will (the reader has gone).
bool WaitUntilWritable(int fd) {
  pollfd request{fd, POLLOUT, 0};
  const int ready = RetryOnInterrupt([&] { return ::poll(&request, 1, -1); });
  return ready > 0 && (request.revents & POLLOUT) != 0;
}

}  // namespace

Console::Console(int fd) : fd_(fd), interactive_(isatty(fd) == 1) {}

Console::~Console() {
  Flush();
}

void Console::Print(std::string_view text) {
  const auto now = std::chrono::steady_clock::now();
  if (pending_.empty()) pendingSince_ = now;
  AppendCrlf(text, pending_);
  if (interactive_ || pending_.size() >= kFlushThreshold || now - pendingSince_ >= kMaxHoldBack) {
    Flush();
  }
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

void Console::WriteLastWords(std::string_view crlfLine) noexcept {
  Write(pending_);
  Write(crlfLine);
}

void Console::Write(std::string_view bytes) noexcept {
  // A console that can no longer be written (a closed pipe, a full disk behind a
  // redirection) must not stop the training: its results are the files. The
  // process ignores SIGPIPE, so a closed pipe shows here as EPIPE.
  while (!bytes.empty()) {
    const ssize_t written =
        RetryOnInterrupt([&] { return ::write(fd_, bytes.data(), bytes.size()); });
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitUntilWritable(fd_)) {
      continue;  // a non-blocking console that is full is slow, not gone
    } else {
      return;
    }
  }
}

void Console::Pause() {
  Flush();
  std::getchar();
}

}  // namespace trainer
