// Whole files as bytes, for the tests that compare what the programs wrote.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// A command's exit status (-1 when a signal ended it) and its standard output
// and error together, as a terminal shows them.
struct CommandOutcome {
  int status;
  std::string output;
};

// Runs command with the shell, both its outputs going to the file log.
CommandOutcome RunCapturing(const std::string& command, const std::filesystem::path& log);

// The text's lines, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// Every regular file under root, by its path relative to root.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root);

// The text with every temporary file name of a whole-file write,
// "<path>.<8 random letters or digits>.tmp", as "<path>.XXXXXXXX.tmp".
std::string MaskTemporaryNames(const std::string& text);

// Text mode written out plainly, apart from the product's console: every '\n'
// becomes CR LF.
std::string TextMode(const std::string& text);

// A new, empty directory under the system's temporary folder, named after
// prefix and unique to this object; removed with all it holds when the object
// goes. Throws std::runtime_error when it cannot be made.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(std::string_view prefix);
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace trainer
