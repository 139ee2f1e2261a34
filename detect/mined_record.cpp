#include "detect/mined_record.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "common/input_caps.h"
#include "common/whole_read.h"
#include "samples/sample_layout.h"

namespace trainer {

namespace {

constexpr std::string_view kHeader = "scale,x,y,file,scene";

template <typename Number>
bool ParseField(std::string_view& rest, Number& value) {
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view field = rest.substr(0, comma);
  rest.remove_prefix(comma + 1);
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return !field.empty() && error == std::errc() && end == field.data() + field.size();
}

bool ParseLine(std::string_view line, WindowKey& key) {
  double scale = 0;
  if (!ParseField(line, scale) || !(scale > 0) || !std::isfinite(scale)) return false;
  if (!ParseField(line, key.x) || !ParseField(line, key.y)) return false;
  const std::size_t comma = line.find(',');
  if (comma == 0 || comma == std::string_view::npos || comma + 1 == line.size()) return false;
  key.scale = scale;
  key.scene = line.substr(comma + 1);
  return true;
}

}  // namespace

std::filesystem::path MinedRecordPath(const std::filesystem::path& root) {
  return root / kSampleDataDirectory / "mined_negatives.csv";
}

Status ReadMinedRecord(const std::filesystem::path& path, std::set<WindowKey>& keys,
                       std::string& text) {
  keys.clear();
  std::error_code failed;
  if (!std::filesystem::exists(path, failed) && !failed) {
    text.assign(kHeader);
    text += '\n';
    return {};
  }
  if (Status read = ReadWholeFile(path, kMinedRecordCap, text); !read.ok()) return read;
  std::string_view rest = text;
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      return Status::Failure(path.string() + " line " + std::to_string(number) +
                             ": the line has no end; the record was not written by this program");
    }
    rest.remove_prefix(end + 1);
    WindowKey key;
    const bool good = number == 1 ? line == kHeader : ParseLine(line, key);
    if (!good) {
      keys.clear();
      return Status::Failure(path.string() + " line " + std::to_string(number) +
                             ": not a line of " + std::string(kHeader) +
                             " (remove the file to forget what was mined)");
    }
    if (number > 1) keys.insert(std::move(key));
  }
  if (text.empty()) {
    text.assign(kHeader);
    text += '\n';
  }
  return {};
}

void AddMinedRecordLine(const WindowKey& key, const std::string& file, std::string& text) {
  char scale[32];
  const auto written = std::to_chars(scale, scale + sizeof scale, key.scale);
  text.append(scale, written.ptr);
  for (const std::string& field : {std::to_string(key.x), std::to_string(key.y), file, key.scene}) {
    text += ',';
    text += field;
  }
  text += '\n';
}

}  // namespace trainer
