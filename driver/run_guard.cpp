#include "driver/run_guard.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

namespace trainer {

namespace {

Console* guardedConsole = nullptr;
std::atomic<bool> exitChosen{false};
std::atomic_flag ending = ATOMIC_FLAG_INIT;

constexpr char kOutOfMemory[] = "Out of memory\r\n";
constexpr char kRuntimeGaveUp[] =
    "Out of threads or memory: the thread runtime could not go on\r\n";

// operator new calls this instead of throwing: no exception has to be thrown and
// carried out of a worker thread, which would end in std::terminate with the
// console lost.
void OnOutOfMemory() {
  EndAbnormally(kOutOfMemory);
}

// For exceptions that escape anyway (the bin store reports a failed aligned
// allocation as std::bad_alloc), in whichever thread they escape.
void OnTerminate() {
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::bad_alloc&) {
    EndAbnormally(kOutOfMemory);
  } catch (...) {
    EndAbnormally("Ended by an unexpected error\r\n");
  }
}

// The OpenMP runtime (libgomp) has no way to report that it cannot create its
// worker threads or allocate its own memory: it prints a line on standard error
// and calls exit(1). Status 1 is the trainer's answer to a failed sample or
// output file, so an exit the trainer did not choose is turned into the abnormal
// end every other shortage gets. This runs on the thread that called exit, the
// one that was starting a parallel region, so the console is not in use.
void OnExit() {
  if (exitChosen.load()) return;
  EndAbnormally(kRuntimeGaveUp);
}

// The runtime sets itself up before main, and when even that runs out of memory
// it exits the same way before any of the trainer's code has run. A function in
// the program's preinit array runs before any library is initialised, so this
// hook is in place by then; once main has guarded the run, OnExit speaks instead.
void OnExitBeforeMain() {
  if (guardedConsole != nullptr || exitChosen.load()) return;
  // Whether this reaches the console or not, there is nothing else to try.
  [[maybe_unused]] const ssize_t written =
      ::write(STDOUT_FILENO, kRuntimeGaveUp, sizeof kRuntimeGaveUp - 1);
  std::abort();
}

void GuardBeforeMain() {
  std::atexit(OnExitBeforeMain);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kGuardBeforeMain)() = GuardBeforeMain;

}  // namespace

void GuardTheRun(Console& console) {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  guardedConsole = &console;
  std::set_new_handler(OnOutOfMemory);
  std::set_terminate(OnTerminate);
  std::atexit(OnExit);
}

void ChooseExit() {
  exitChosen.store(true);
}

void EndAbnormally(const char* crlfLine) noexcept {
  if (ending.test_and_set()) {
    for (;;) pause();
  }
  if (guardedConsole != nullptr) guardedConsole->WriteLastWords(crlfLine);
  std::abort();
}

}  // namespace trainer
