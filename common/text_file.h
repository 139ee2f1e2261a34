// The trainer's text files read back whole, and their line structure, for the
// tools that read them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

// Reads the file into text as ReadWholeFile does. Returns an empty string, or
// why it could not be read.
[[nodiscard]] std::string ReadTextFile(const std::filesystem::path& path, std::string& text);

// The lines of a text whose lines end in LF or CR LF, without their line ends.
// Returns an empty string, or the message for a last line without a line end
// (which a complete write never leaves), naming `name` and the line.
[[nodiscard]] std::string SplitLines(std::string_view text, std::string_view name,
                                     std::vector<std::string_view>& lines);

}  // namespace trainer
