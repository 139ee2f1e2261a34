#include "common/standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/status.h"

namespace trainer {

namespace {

const char* gProgram = "";
// The errno of the first write to standard output that failed, 0 while none has.
int gFirstError = 0;

void NoteFailure(int error) {
  if (gFirstError == 0) gFirstError = error != 0 ? error : EIO;
}

// A descriptor that is closed at start would be the next one open() returns, and
// what the program printed would land in one of its output files.
void HoldIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  const int held = open("/dev/null", O_RDONLY);
  if (held < 0 || held == fd) return;
  dup2(held, fd);
  close(held);
}

void ReportAtExit() {
  if (std::fflush(stdout) != 0) {
    NoteFailure(errno);
  } else if (std::ferror(stdout)) {
    // Written to other than through the functions of the header: the reason is lost.
    NoteFailure(EIO);
  }
  if (gFirstError == 0) return;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", gProgram,
               SystemErrorText(gFirstError).c_str());
  // exit() is already under way: only _exit can still change the status.
  _exit(1);
}

}  // namespace

void CheckStandardOutput(const char* program) {
  gProgram = program;
  HoldIfClosed(STDOUT_FILENO);
  HoldIfClosed(STDERR_FILENO);
  std::signal(SIGPIPE, SIG_IGN);
  std::atexit(ReportAtExit);
}

bool WriteStandardOutput(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) NoteFailure(errno);
  return gFirstError == 0;
}

bool PrintStandardOutput(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int printed = std::vprintf(format, arguments);
  va_end(arguments);
  if (printed < 0) NoteFailure(errno);
  return gFirstError == 0;
}

}  // namespace trainer
