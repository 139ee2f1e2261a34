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
#include <string_view>

#include "common/status.h"

namespace trainer {

// A failure names the step and the file it was writing, the temporary one or
// the path itself in place: "cannot create '<path>.tmp': <system error>", and
// likewise "cannot write '...'" and "cannot rename '...'". The new file's
// permission bits are `mode` less the process's umask.
Status WriteAtomically(const std::filesystem::path& path, std::string_view bytes,
                       mode_t mode = 0644);

// The same write, its failure named by the path alone, whatever the step:
// "cannot write <path>: <system error>".
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0644);

}  // namespace trainer
