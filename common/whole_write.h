// Writing a whole buffer to a descriptor, however many write calls it takes.
#pragma once

#include <cstddef>
#include <string_view>

namespace trainer {

// Returns 0 once every byte is written, otherwise the error number (EIO for a
// write that took nothing); `written` says how many bytes reached the file.
int WriteWhole(int fd, std::string_view bytes, std::size_t& written);

}  // namespace trainer
