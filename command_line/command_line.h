// The command line of every tool, on CLI11: options as "--name value" or
// "--name=value", "--help" printing the options with their defaults (status 0),
// and any error as one line on standard error naming the option or argument,
// with a pointer to --help (status kUsageStatus).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace trainer {

// The exit status of a command line the tool cannot run with.
inline constexpr int kUsageStatus = 2;

// Parses argv into the options of `app`. Returns nothing when the tool should
// go on, otherwise the exit status to stop with (help printed, or the error
// reported).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// Reports a command line that parsed but cannot be run, in the same one-line
// form; returns kUsageStatus.
int CommandLineError(const CLI::App& app, const std::string& message);

// Accepts a whole decimal number from minimum to maximum; its message names
// the range and the text given.
CLI::Validator WholeNumber(unsigned long long minimum, unsigned long long maximum);

// Accepts a finite decimal number above `above` and at most `atMost` (each
// element of a list option alike); its message names the range and the text.
CLI::Validator DecimalNumber(double above, double atMost);

}  // namespace trainer
