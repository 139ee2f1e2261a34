// Writing a whole file so that it is either complete or absent: the bytes go to
// a new temporary file beside it, "<path>.<8 random letters and digits>.tmp",
// created exclusively and never through a link (a name that exists already, a
// planted link included, is passed over for another), which is renamed over the
// path only once it is written and closed. Each write has its own temporary
// file, so writers of the same path at the same time never mix: the path ends
// up holding one of them whole. On failure the temporary file is removed and
// whatever was at the path before is left as it was.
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
// the path itself in place: "cannot create '<temporary>': <system error>", and
// likewise "cannot write '...'" and "cannot rename '...'". The new file's
// permission bits are `mode` less the process's umask, as for any file it
// creates.
Status WriteAtomically(const std::filesystem::path& path, std::string_view bytes,
                       mode_t mode = 0644);

// The same write, its failure named by the file that failed, whatever the step:
// "cannot write <file>: <system error>", where the file is the temporary one
// when creating, writing or closing it failed, and the path when renaming over
// it or writing into it in place did.
Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           mode_t mode = 0644);

}  // namespace trainer
