#include "common/crlf.h"

namespace trainer {

void AppendCrlf(std::string_view text, std::string& out) {
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
}

}  // namespace trainer
