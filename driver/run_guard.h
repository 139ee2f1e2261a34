// How the trainer process meets a hostile environment. A console pipe closed by
// its reader or a file-size limit must show as a failed write, never as a signal
// that kills the run. Running out of memory or threads, in any thread, ends the
// process abnormally (SIGABRT, a status that is neither 0 nor 1) after the
// console has written what it gathered and one line saying what ran out.
#pragma once

#include "common/console.h"

namespace trainer {

// Installs all of the above. Precondition: called once, at the start of main,
// with the console that lives until the process ends.
void GuardTheRun(Console& console);

// Says that the trainer itself ends the process now, with the status it chose;
// any other exit is taken for a runtime that gave up. Call right before main returns.
void ChooseExit();

// Writes the console's gathered bytes and line (CR LF form), then aborts. Safe
// from any thread and without memory; a second caller waits for the first to end
// the process.
[[noreturn]] void EndAbnormally(const char* crlfLine) noexcept;

}  // namespace trainer
