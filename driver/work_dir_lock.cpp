#include "driver/work_dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/interrupted_call.h"

namespace trainer {

WorkDirLock::WorkDirLock(const std::filesystem::path& directory) {
  fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (RetryOnInterrupt([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) != 0) {
    inUse_ = errno == EWOULDBLOCK;
  }
}

WorkDirLock::~WorkDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string WorkingDirectory(const std::filesystem::path& directory) {
  // For "." the same as getcwd: both give the path without symbolic links.
  char path[PATH_MAX];
  return ::realpath(directory.c_str(), path) != nullptr ? path : directory.string();
}

}  // namespace trainer
