#include "common/tool_guard.h"

#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "common/passive_waiting.h"
#include "common/standard_output.h"

namespace trainer {

namespace {

// Made before the tool runs, so that ending needs no memory.
std::string outOfMemory;
std::string runtimeGaveUp;
std::string unexpectedError;
std::atomic<bool> returned{false};
std::atomic_flag ending = ATOMIC_FLAG_INIT;

// Writes line, with detail before its line end when there is one.
[[noreturn]] void EndAbnormally(const std::string& line, const char* detail = nullptr) noexcept {
  if (ending.test_and_set()) {
    for (;;) pause();
  }
  // Whether this reaches standard error or not, there is nothing else to try.
  if (detail == nullptr) {
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  } else {
    const iovec parts[] = {{const_cast<char*>(line.data()), line.size() - 1},
                           {const_cast<char*>(": "), 2},
                           {const_cast<char*>(detail), std::strlen(detail)},
                           {const_cast<char*>("\n"), 1}};
    [[maybe_unused]] const ssize_t written = ::writev(STDERR_FILENO, parts, 4);
  }
  std::abort();
}

// A std::bad_alloc that no one catches, in whichever thread it escapes.
void OnTerminate() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::bad_alloc&) {
    EndAbnormally(outOfMemory);
  } catch (const std::exception& error) {
    EndAbnormally(unexpectedError, error.what());
  } catch (...) {
    EndAbnormally(unexpectedError);
  }
}

// The OpenMP runtime (libgomp) reports that it cannot create its worker threads
// or allocate for itself with a line on standard error and exit(1), which would
// read as a bad input; an exit before the tool's main function has returned is
// this.
void OnExit() {
  if (!returned.load()) EndAbnormally(runtimeGaveUp);
}

}  // namespace

int RunTool(const char* name, ToolThreads threads, int (*run)(int argc, char** argv), int argc,
            char** argv) {
  // Before anything is set up: the program may start again here.
  if (threads == ToolThreads::kTeams) WaitPassively(argv);
  const std::string tool = name;
  outOfMemory = tool + ": out of memory\n";
  runtimeGaveUp = tool + ": out of threads or memory: the thread runtime could not go on\n";
  unexpectedError = tool + ": ended by an unexpected error\n";
  std::set_terminate(OnTerminate);
  std::atexit(OnExit);
  // After OnExit, so that its report of a failed standard output runs first at exit.
  CheckStandardOutput(name);
  const int status = run(argc, argv);
  returned.store(true);
  return status;
}

}  // namespace trainer
