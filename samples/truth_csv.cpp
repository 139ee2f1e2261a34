#include "samples/truth_csv.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/csv_fields.h"
#include "common/whole_read.h"

namespace trainer {

namespace {

constexpr std::string_view kHeader = "scene,x,y,width,height";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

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

// A failure says what is wrong with the record.
Status ParseBox(const std::vector<std::string>& fields, TruthBox& box) {
  if (fields.size() != 5) {
    return Status::Failure(std::to_string(fields.size()) +
                           " fields where scene,x,y,width,height are 5");
  }
  box.scene = fields[0];
  if (box.scene.empty()) return Status::Failure("the scene is empty");
  Status parsed = ParseCoordinate("x", fields[1], false, box.box.x);
  if (parsed.ok()) parsed = ParseCoordinate("y", fields[2], false, box.box.y);
  if (parsed.ok()) parsed = ParseCoordinate("width", fields[3], true, box.box.width);
  if (parsed.ok()) parsed = ParseCoordinate("height", fields[4], true, box.box.height);
  return parsed;
}

// A failure says why the first record is not the header.
Status CheckHeader(const std::vector<std::string>& fields, std::string_view text) {
  std::string joined;
  for (const std::string& field : fields) joined += (joined.empty() ? "" : ",") + field;
  if (fields.size() == 5 && joined == kHeader) return {};
  const std::string expected = "the header must be " + std::string(kHeader);
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    return Status::Failure(expected +
                           "; the file starts with a UTF-16 byte order mark, and "
                           "only UTF-8 is read");
  }
  return Status::Failure(expected);
}

}  // namespace

Status ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes,
                    std::vector<int>& lines) {
  boxes.clear();
  lines.clear();
  std::string text;
  if (Status read = ReadWholeFile(path, kTruthFileCap, text); !read.ok()) return read;
  std::string_view rest = text;
  if (rest.starts_with(kUtf8Mark)) rest.remove_prefix(kUtf8Mark.size());
  if (rest.empty()) {
    return Status::Failure(path.string() + ": the file is empty; its first line must be " +
                           std::string(kHeader));
  }
  std::vector<std::string> fields;
  for (int number = 1; !rest.empty();) {
    Status parsed;
    int lineEnds = 0;
    if (number > 1 && (rest.starts_with('\n') || rest.starts_with("\r\n") || rest == "\r")) {
      parsed = Status::Failure("an empty line; every line after the header is one box");
    } else {
      parsed = TakeCsvRecord(rest, fields, lineEnds);
    }
    if (parsed.ok() && number == 1) parsed = CheckHeader(fields, text);
    if (parsed.ok() && number > 1) {
      TruthBox box;
      parsed = ParseBox(fields, box);
      if (parsed.ok()) {
        boxes.push_back(std::move(box));
        lines.push_back(number);
      }
    }
    if (!parsed.ok()) {
      boxes.clear();
      lines.clear();
      return Status::Failure(path.string() + " line " + std::to_string(number) + ": " +
                             parsed.message());
    }
    number += lineEnds;
  }
  return {};
}

Status ReadTruthCsv(const std::filesystem::path& path, std::vector<TruthBox>& boxes) {
  std::vector<int> lines;
  return ReadTruthCsv(path, boxes, lines);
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
    text += CsvField(box.scene) + "," + FormatNumber(box.box.x) + "," + FormatNumber(box.box.y) +
            "," + FormatNumber(box.box.width) + "," + FormatNumber(box.box.height) + "\n";
  }
  return text;
}

}  // namespace trainer
