#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/whole_write.h"

namespace trainer {

namespace {

// Whether path names something that a rename would destroy rather than replace.
bool IsSpecialFile(const std::filesystem::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

}  // namespace

AtomicWrite WriteAtomically(const std::filesystem::path& path, std::string_view bytes,
                            mode_t mode) {
  const bool inPlace = IsSpecialFile(path);
  AtomicWrite outcome{AtomicWrite::kDone, 0, inPlace ? path.string() : path.string() + ".tmp"};
  const char* const written = outcome.temporary.c_str();
  const int file = open(written, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (file < 0) {
    outcome.failedStep = AtomicWrite::kCreate;
    outcome.error = errno;
    return outcome;
  }
  std::size_t count = 0;
  int error = WriteWhole(file, bytes, count);
  if (close(file) != 0 && error == 0) error = errno;
  AtomicWrite::Step failed = error != 0 ? AtomicWrite::kWrite : AtomicWrite::kDone;
  if (!inPlace && error == 0 && std::rename(written, path.c_str()) != 0) {
    error = errno;
    failed = AtomicWrite::kRename;
  }
  if (!inPlace && error != 0) unlink(written);
  outcome.failedStep = failed;
  outcome.error = error;
  return outcome;
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                mode_t mode) {
  const AtomicWrite outcome = WriteAtomically(path, bytes, mode);
  if (outcome.failedStep == AtomicWrite::kDone) return {};
  return "cannot write " + path.string() + ": " + std::system_category().message(outcome.error);
}

}  // namespace trainer
