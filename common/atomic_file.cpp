#include "common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "common/whole_write.h"

namespace trainer {

AtomicWrite WriteAtomically(const std::filesystem::path& path, std::string_view bytes,
                            mode_t mode) {
  AtomicWrite outcome{AtomicWrite::kDone, 0, path.string() + ".tmp"};
  const char* const temporary = outcome.temporary.c_str();
  const int file = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (file < 0) {
    outcome.failedStep = AtomicWrite::kCreate;
    outcome.error = errno;
    return outcome;
  }
  std::size_t written = 0;
  int error = WriteWhole(file, bytes, written);
  if (close(file) != 0 && error == 0) error = errno;
  AtomicWrite::Step failed = error != 0 ? AtomicWrite::kWrite : AtomicWrite::kDone;
  if (error == 0 && std::rename(temporary, path.c_str()) != 0) {
    error = errno;
    failed = AtomicWrite::kRename;
  }
  if (error != 0) unlink(temporary);
  outcome.failedStep = failed;
  outcome.error = error;
  return outcome;
}

std::string WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const AtomicWrite outcome = WriteAtomically(path, bytes);
  if (outcome.failedStep == AtomicWrite::kDone) return {};
  return "cannot write " + path.string() + ": " + std::system_category().message(outcome.error);
}

}  // namespace trainer
