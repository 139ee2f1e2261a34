#include "common/text_file.h"

#include <string>

namespace trainer {

Status SplitLines(std::string_view text, std::string_view name,
                  std::vector<std::string_view>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      return Status::Failure(std::string(name) + " line " + std::to_string(lines.size() + 1) +
                             ": the file ends inside the line (no line end)");
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return {};
}

}  // namespace trainer
