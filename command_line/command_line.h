// The command line of every tool, on CLI11: options as "--name value" or
// "--name=value", "--help" printing the options with their defaults (status 0),
// and any error as one line on standard error naming the option or argument,
// with a pointer to --help (status kUsageStatus).
#pragma once

#include <CLI/CLI.hpp>
#include <initializer_list>
#include <optional>
#include <string>

#include "common/input_caps.h"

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

// The one reading of every integer option: a whole decimal number from minimum
// to maximum, leading zeros read as decimal ("010" is ten, "09" nine); its
// message names the range and the text given. It hands on the number it read
// written plainly ("10"), and ParseCommandLine lets it do so however it is
// attached (check or transform), so that the value the option takes is the
// one checked, never CLI11's own reading, which takes "010" for octal.
CLI::Validator WholeNumber(unsigned long long minimum, unsigned long long maximum);

// Adds to the help's footer what the tool reads and the cap of each kind
// (common/input_caps.h): "Every file read must be a regular file, at most:",
// then a line per kind, the image's with its pixel cap.
void AddInputCaps(CLI::App& app, std::initializer_list<FileCap> caps);
// Reads the whole text as a finite decimal number.
bool ParseFinite(const std::string& text, double& value);

// Accepts any finite decimal number; its message names the text given.
CLI::Validator FiniteNumber();

// Accepts a finite decimal number above `above` and at most `atMost` (each
// element of a list option alike); its message names the range and the text.
CLI::Validator DecimalNumber(double above, double atMost);

}  // namespace trainer
