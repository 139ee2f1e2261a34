// The program's console: everything it says goes to standard output as a text
// stream, every '\n' written as CR LF and a lone '\r' unchanged. When standard
// output is a terminal each message is flushed as soon as it is written, so
// progress lines show while they change; otherwise bytes are gathered into
// chunks, in order, but never held back for more than a fraction of a second
// by a later message, and Flush hands over what is gathered before long work.
// A console that can no longer be written (a closed pipe, a full disk) never
// stops the caller; one that is merely slow, even non-blocking, gets every byte.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace trainer {

class Console {
 public:
  // Writes to the given descriptor; interactive when it is a terminal.
  explicit Console(int fd);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Print(std::string_view text);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Flush();

  // Reads and discards one character of standard input; returns at once at its end.
  void Pause();

  // For a process that is about to end abnormally: writes what is gathered, then
  // line (already in CR LF form). Allocates nothing, so it serves when memory has
  // run out. Precondition: no other thread is using the console.
  void WriteLastWords(std::string_view crlfLine) noexcept;

 private:
  void Write(std::string_view crlfText) noexcept;

  int fd_;
  bool interactive_;
  std::string pending_;
  std::chrono::steady_clock::time_point pendingSince_;  // when pending_ last became non-empty
};

}  // namespace trainer
