// Writing a whole file so that it is either complete or absent: the bytes go to
// a temporary file beside it, which is renamed over the path only once it is
// written and closed. On failure the temporary file is removed and whatever was
// at the path before is left as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Returns "", or a message naming the path and the system error.
[[nodiscard]] std::string WriteFileAtomically(const std::filesystem::path& path,
                                              std::string_view bytes);
