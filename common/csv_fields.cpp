#include "common/csv_fields.h"

namespace trainer {

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

namespace {

// The length of the line end text starts with: 1 for LF, 2 for CR LF, 1 for a
// CR that ends the text (a last line's CR LF cut short), 0 for no line end.
std::size_t LineEndAt(std::string_view text) {
  if (text.starts_with('\n') || text == "\r") return 1;
  if (text.starts_with("\r\n")) return 2;
  return 0;
}

}  // namespace

Status TakeCsvRecord(std::string_view& rest, std::vector<std::string>& fields, int& lineEnds) {
  fields.clear();
  lineEnds = 0;
  std::size_t at = 0;
  int quotedLineEnds = 0;
  while (true) {
    std::string field;
    if (at < rest.size() && rest[at] == '"') {
      // A quoted field: to the quote that is not doubled.
      for (++at;; ++at) {
        if (at == rest.size()) {
          fields.clear();
          return Status::Failure("a quoted field is not closed");
        }
        if (rest[at] == '"') {
          if (at + 1 < rest.size() && rest[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        quotedLineEnds += rest[at] == '\n';
        field += rest[at];
      }
      if (at < rest.size() && rest[at] != ',' && LineEndAt(rest.substr(at)) == 0) {
        fields.clear();
        return Status::Failure("a quoted field is followed by '" + std::string(1, rest[at]) +
                               "' where a comma or the line's end belongs");
      }
    } else {
      while (at < rest.size() && rest[at] != ',' && LineEndAt(rest.substr(at)) == 0) {
        field += rest[at++];
      }
    }
    fields.push_back(std::move(field));
    if (at < rest.size() && rest[at] == ',') {
      ++at;
      continue;
    }
    const std::size_t end = at < rest.size() ? LineEndAt(rest.substr(at)) : 0;
    lineEnds = quotedLineEnds + (end > 0);
    rest.remove_prefix(at + end);
    return {};
  }
}

}  // namespace trainer
