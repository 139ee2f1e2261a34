// What a program other than the trainer writes to standard output, checked: a
// write that fails (a full device, a closed pipe, a closed descriptor) ends the
// program with exit status 1 and "<program>: cannot write standard output:
// <reason>" on standard error, however main returns, instead of losing the
// output silently. The trainer keeps its own console (common/console.h), which
// drops what a departed reader would have got and goes on.
#pragma once

#include <string_view>

namespace trainer {

// Called first in main (for a tool, by RunTool). A closed pipe becomes a failed write (EPIPE)
// rather than a silent death by SIGPIPE; a standard output or error that the program was started
// without is held by a descriptor that cannot be written, so no file the program opens takes its
// place; and when the program exits, standard output is flushed and its first failure, if any,
// reported as above.
void CheckStandardOutput(const char* program);

// Everything a program prints goes through these two, so that the reason of the
// first failed write is the one reported. False once standard output has failed.
// Precondition: called from one thread at a time.
bool WriteStandardOutput(std::string_view text);
bool PrintStandardOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trainer
