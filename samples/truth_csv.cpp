#include "samples/truth_csv.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/whole_read.h"

namespace trainer {

namespace {

constexpr std::string_view kHeader = "scene,x,y,width,height";

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// A failure says what is wrong with the field.
Status ParseCoordinate(std::string_view name, std::string_view text, bool positive, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !std::isfinite(value)) {
    return Status::Failure(std::string(name) + " '" + std::string(text) + "' is not a number");
  }
  if (positive && !(value > 0)) {
    return Status::Failure(std::string(name) + " " + std::string(text) + " is not positive");
  }
  if (!positive && value < 0) {
    return Status::Failure(std::string(name) + " " + std::string(text) + " is negative");
  }
  return {};
}

// A failure says what is wrong with the line.
Status ParseLine(std::string_view line, TruthBox& box) {
  if (line.empty()) return Status::Failure("an empty line; every line after the header is one box");
  const std::vector<std::string_view> fields = SplitFields(line);
  if (fields.size() != 5) {
    return Status::Failure(std::to_string(fields.size()) +
                           " fields where scene,x,y,width,height are 5");
  }
  box.scene = fields[0];
  if (box.scene.empty()) return Status::Failure("the scene is empty");
  if (box.scene.find('/') != std::string::npos) {
    return Status::Failure("the scene '" + box.scene + "' is not a bare file name");
  }
  Status parsed = ParseCoordinate("x", fields[1], false, box.box.x);
  if (parsed.ok()) parsed = ParseCoordinate("y", fields[2], false, box.box.y);
  if (parsed.ok()) parsed = ParseCoordinate("width", fields[3], true, box.box.width);
  if (parsed.ok()) parsed = ParseCoordinate("height", fields[4], true, box.box.height);
  return parsed;
}

}  // namespace

Status ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes) {
  boxes.clear();
  std::string text;
  if (Status read = ReadWholeFile(path, kTruthFileCap, text); !read.ok()) return read;
  if (text.empty()) {
    return Status::Failure(path.string() + ": the file is empty; its first line must be " +
                           std::string(kHeader));
  }
  std::string_view rest = text;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    Status parsed;
    if (number == 1) {
      if (line != kHeader) parsed = Status::Failure("the header must be " + std::string(kHeader));
    } else {
      TruthBox box;
      parsed = ParseLine(line, box);
      if (parsed.ok()) boxes.push_back(std::move(box));
    }
    if (!parsed.ok()) {
      boxes.clear();
      return Status::Failure(path.string() + " line " + std::to_string(number) + ": " +
                             parsed.message());
    }
  }
  return {};
}

namespace {

// The shortest text that reads back as the same double.
std::string FormatNumber(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

std::string FormatTruthCsv(const std::vector<TruthBox>& boxes) {
  std::string text = std::string(kHeader) + "\n";
  for (const TruthBox& box : boxes) {
    text += box.scene + "," + FormatNumber(box.box.x) + "," + FormatNumber(box.box.y) + "," +
            FormatNumber(box.box.width) + "," + FormatNumber(box.box.height) + "\n";
  }
  return text;
}

}  // namespace trainer
