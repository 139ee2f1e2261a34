// Text for the HTML report: escaping and compact number formatting.
#pragma once

#include <string>
#include <string_view>

namespace trainer {

// Escapes &, <, >, " and ' so the text is safe in content and attribute values.
std::string HtmlEscape(std::string_view text);

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace trainer
