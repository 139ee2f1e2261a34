// Reading a file whole into memory, byte for byte, for the readers that parse
// a file held whole: images as well as the trainer's text files.
#pragma once

#include <filesystem>
#include <string>

#include "common/status.h"

namespace trainer {

// Replaces bytes with the file's contents as they are: no line-end or other
// conversion. bytes is valid only when the result is ok(); a failure names the
// path and the reason.
Status ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace trainer
