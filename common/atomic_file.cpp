#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/whole_write.h"

namespace trainer {

namespace {

// Whether path names something that a rename would destroy rather than replace.
bool IsSpecialFile(const std::filesystem::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

Status StepFailed(const char* step, const std::string& written, int error) {
  return Status::Failure(
      "cannot " + std::string(step) + " '" + written + "': " + SystemErrorText(error), error);
}

}  // namespace

Status WriteAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const bool inPlace = IsSpecialFile(path);
  const std::string written = inPlace ? path.string() : path.string() + ".tmp";
  const int file = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (file < 0) return StepFailed("create", written, errno);
  std::size_t count = 0;
  int error = WriteWhole(file, bytes, count);
  if (close(file) != 0 && error == 0) error = errno;
  const char* failed = error != 0 ? "write" : nullptr;
  if (!inPlace && error == 0 && std::rename(written.c_str(), path.c_str()) != 0) {
    error = errno;
    failed = "rename";
  }
  if (error == 0) return {};
  if (!inPlace) unlink(written.c_str());
  return StepFailed(failed, written, error);
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const Status written = WriteAtomically(path, bytes, mode);
  if (written.ok()) return written;
  const int error = written.systemError();
  return Status::Failure("cannot write " + path.string() + ": " + SystemErrorText(error), error);
}

}  // namespace trainer
