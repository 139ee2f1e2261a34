#include "samples/truth_csv.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/text_file.h"

namespace trainer {

static constexpr std::string_view kHeader = "scene,x,y,width,height";

static std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Returns "" or what is wrong with the field.
static std::string ParseCoordinate(std::string_view name, std::string_view text, bool positive,
                                   double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return std::string(name) + " '" + std::string(text) + "' is not a number";
  }
  if (positive && !(value > 0))
    return std::string(name) + " " + std::string(text) + " is not positive";
  if (!positive && value < 0) return std::string(name) + " " + std::string(text) + " is negative";
  return {};
}

static std::string ParseLine(std::string_view line, TruthBox& box) {
  if (line.empty()) return "an empty line; every line after the header is one box";
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != 5) {
    return std::to_string(fields.size()) + " fields where scene,x,y,width,height are 5";
  }
  box.scene = fields[0];
  if (box.scene.empty()) return "the scene is empty";
  if (box.scene.find('/') != std::string::npos) {
    return "the scene '" + box.scene + "' is not a bare file name";
  }
  std::string error = ParseCoordinate("x", fields[1], false, box.box.x);
  if (error.empty()) error = ParseCoordinate("y", fields[2], false, box.box.y);
  if (error.empty()) error = ParseCoordinate("width", fields[3], true, box.box.width);
  if (error.empty()) error = ParseCoordinate("height", fields[4], true, box.box.height);
  return error;
}

std::string ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes) {
  boxes.clear();
  std::string text;
  if (std::string error = ReadTextFile(path, text); !error.empty()) return error;
  if (text.empty())
    return path.string() + ": the file is empty; its first line must be " + std::string(kHeader);
  std::string_view rest = text;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string error;
    if (number == 1) {
      if (line != kHeader) error = "the header must be " + std::string(kHeader);
    } else {
      TruthBox box;
      error = ParseLine(line, box);
      if (error.empty()) boxes.push_back(std::move(box));
    }
    if (!error.empty()) {
      boxes.clear();
      return path.string() + " line " + std::to_string(number) + ": " + error;
    }
  }
  return {};
}

// The shortest text that reads back as the same double.
static std::string FormatNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string FormatTruthCsv(const std::vector<TruthBox>& boxes) {
  std::string text = std::string(kHeader) + "\n";
  for (const TruthBox& box : boxes) {
    text += box.scene + "," + FormatNumber(box.box.x) + "," + FormatNumber(box.box.y) + "," +
            FormatNumber(box.box.width) + "," + FormatNumber(box.box.height) + "\n";
  }
  return text;
}

}  // namespace trainer
