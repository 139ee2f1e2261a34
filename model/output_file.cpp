#include "model/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/whole_write.h"

namespace trainer {

namespace {

// Writes all of bytes; false with errno set when a call fails, and then
// `written` says how many reached the file.
bool WriteAll(int fd, std::string_view bytes, std::size_t& written) {
  const int error = WriteWhole(fd, bytes, written);
  if (error != 0) errno = error;
  return error == 0;
}

Status Failed(const std::string& path, const char* step, int error) {
  return Status::Failure(path + ": " + step + " failed: " + SystemErrorText(error), error);
}

// Undoes a failed append. If even that fails there is nothing left to try, and the
// append's own error is the one worth reporting.
void CutBack(const std::string& path, off_t length) {
  if (::truncate(path.c_str(), length) != 0) return;
}

// The same for a file still open.
void CutBack(int fd, off_t length) {
  if (::ftruncate(fd, length) != 0) return;
}

}  // namespace

Status ReplaceFile(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(path, "open", errno);
  std::size_t written = 0;
  if (!WriteAll(fd, content, written)) {
    const int error = errno;
    // A write that crossed a file-size limit or filled the disk may have left
    // part of a line; only whole lines stay.
    const std::size_t lastLineEnd =
        written == 0 ? std::string_view::npos : content.rfind('\n', written - 1);
    const std::size_t whole = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
    if (whole != written) CutBack(fd, static_cast<off_t>(whole));
    ::close(fd);
    return Failed(path, "write", error);
  }
  if (::close(fd) != 0) return Failed(path, "write", errno);
  return {};
}

Status AppendToFile(const std::string& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(path, "open", errno);
  struct stat before;
  if (::fstat(fd, &before) != 0) {
    const int error = errno;
    ::close(fd);
    return Failed(path, "write", error);
  }
  // Normally one write call, so a reader never sees the line in pieces. A short
  // write is followed by one for the rest: that one either completes the line
  // or fails with the reason the first stopped (a full disk, a file-size limit),
  // and then the file is cut back.
  std::size_t written = 0;
  if (!WriteAll(fd, line, written)) {
    const int error = errno;
    ::close(fd);
    CutBack(path, before.st_size);
    return Failed(path, "write", error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    CutBack(path, before.st_size);
    return Failed(path, "write", error);
  }
  return {};
}

}  // namespace trainer
