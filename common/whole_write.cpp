#include "common/whole_write.h"

#include <unistd.h>

#include <cerrno>

#include "common/interrupted_call.h"

namespace trainer {

int WriteWhole(int fd, std::string_view bytes, std::size_t& written) {
  written = 0;
  while (written < bytes.size()) {
    const ssize_t count = RetryOnInterrupt(
        [&] { return ::write(fd, bytes.data() + written, bytes.size() - written); });
    if (count < 0) return errno;
    if (count == 0) return EIO;
    written += static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace trainer
