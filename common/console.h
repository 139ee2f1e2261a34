// The program's console: everything it says goes to standard output as a text
// stream, every '\n' written as CR LF and a lone '\r' unchanged. When standard
// output is a terminal each message is flushed as soon as it is written, so
// progress lines show while they change; otherwise bytes are buffered in order.
#pragma once

#include <string>
#include <string_view>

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

 private:
  void Write(std::string_view crlfText);

  int fd_;
  bool interactive_;
  std::string pending_;
};
