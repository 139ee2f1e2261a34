// Writing a whole file so that it is either complete or absent: the bytes go to
// a temporary file beside it (the path with ".tmp" appended), which is renamed
// over the path only once it is written and closed. On failure the temporary
// file is removed and whatever was at the path before is left as it was.
// A path that already names something other than a regular file or a directory
// (a FIFO, a device, /dev/stdout) cannot be replaced without destroying it, so
// the bytes are written into it in place.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace trainer {

struct AtomicWrite {
  enum Step { kDone, kCreate, kWrite, kRename };
  Step failedStep;
  int error;              // errno of the failed step
  std::string temporary;  // the file written: the temporary one, or the path itself in place
};

// The outcome step by step, for a caller that words its own messages. The new
// file's permission bits are `mode` less the process's umask.
AtomicWrite WriteAtomically(const std::filesystem::path& path, std::string_view bytes,
                            mode_t mode = 0644);

// Returns "", or a message naming the path and the system error.
[[nodiscard]] std::string WriteFileAtomically(const std::filesystem::path& path,
                                              std::string_view bytes, mode_t mode = 0644);

}  // namespace trainer
