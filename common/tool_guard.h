// How a tool (every program but the two trainers) starts, and how it ends when
// it runs out of memory or threads: as the trainer does (driver/run_guard.h),
// abnormally (SIGABRT, status 134 in a shell) after one line on standard error,
// "<tool>: out of memory" or, when the OpenMP runtime cannot create its worker
// threads or allocate for itself, "<tool>: out of threads or memory: the thread
// runtime could not go on". Status 1 stays the answer to a file the tool cannot
// use, 2 to a command line: the runtime's own exit(1) is turned into the
// abnormal end. Any other exception that escapes ends the same way, with
// "<tool>: ended by an unexpected error: <what() of the exception>".
#pragma once

namespace trainer {

// Whether a tool runs teams of threads, which then wait without spinning
// (common/passive_waiting.h).
enum class ToolThreads { kOne, kTeams };

// Starts the tool as every tool starts: with kTeams, again in place with passive
// waiting unless the user chose a policy (WaitPassively); its standard output
// checked (CheckStandardOutput); then its main function `run` under the guard.
// Returns run's status.
// Precondition: called once, first in main, with main's arguments and the tool's
// name as its messages begin.
int RunTool(const char* name, ToolThreads threads, int (*run)(int argc, char** argv), int argc,
            char** argv);

}  // namespace trainer
