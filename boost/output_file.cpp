#include "boost/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

FileOutcome Failed(FileOutcome::Step step, int error) {
  return {step, error};
}

// Undoes a failed append. If even that fails there is nothing left to try, and the
// append's own error is the one worth reporting.
void CutBack(const std::string& path, off_t length) {
  if (::truncate(path.c_str(), length) != 0) return;
}

}  // namespace

FileOutcome ReplaceFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(FileOutcome::kOpen, errno);
  if (!WriteAll(fd, content)) {
    const int error = errno;
    ::close(fd);
    return Failed(FileOutcome::kWrite, error);
  }
  if (::close(fd) != 0) return Failed(FileOutcome::kClose, errno);
  return {FileOutcome::kDone, 0};
}

FileOutcome AppendToFile(const std::string& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(FileOutcome::kOpen, errno);
  struct stat before;
  if (::fstat(fd, &before) != 0) {
    const int error = errno;
    ::close(fd);
    return Failed(FileOutcome::kWrite, error);
  }
  // One write call, so a reader never sees the line in pieces; a short write is
  // undone rather than completed, which would need a second call. An interrupted
  // call has written nothing and is simply made again.
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(line.size())) {
    const int error = written < 0 ? errno : ENOSPC;
    ::close(fd);
    CutBack(path, before.st_size);
    return Failed(FileOutcome::kWrite, error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    CutBack(path, before.st_size);
    return Failed(FileOutcome::kClose, error);
  }
  return {FileOutcome::kDone, 0};
}

std::string DescribeFailure(const std::string& path, const FileOutcome& outcome) {
  // A close that fails reports bytes that never reached the file: to the user it
  // is a failed write.
  const char* step = outcome.failedStep == FileOutcome::kOpen ? "open" : "write";
  return path + ": " + step + " failed: " + std::strerror(outcome.error);
}
