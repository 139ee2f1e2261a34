// Text-mode line ends: the program's text files and console use CR LF.
#pragma once

#include <string>
#include <string_view>

namespace trainer {

// Appends text to out with every '\n' replaced by "\r\n".
void AppendCrlf(std::string_view text, std::string& out);

}  // namespace trainer
