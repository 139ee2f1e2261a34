#include "common/whole_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/interrupted_call.h"

namespace trainer {

namespace {

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a socket";
}

Status Refused(int file, const std::string& path, const std::string& what, ReadStep& step) {
  close(file);
  step = ReadStep::kRefused;
  return Status::Failure(path + ": " + what);
}

std::string TooLarge(const FileCap& cap) {
  return "larger than " + CapText(cap) + ", the most " + std::string(cap.kind) + " may hold";
}

}  // namespace

Status ReadRegularFile(const std::string& path, const FileCap& cap, std::string& buffer,
                       std::size_t& length, ReadStep& step) {
  length = 0;
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) {
    const int error = errno;
    // A socket cannot be opened at all (ENXIO): what the path names is said
    // rather than why the open failed.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      step = ReadStep::kRefused;
      return Status::Failure(path + ": is " + KindOfFile(info.st_mode) + ", not a regular file");
    }
    step = ReadStep::kOpen;
    return Status::Failure(path + ": open failed: " + SystemErrorText(error), error);
  }
  // Room for one byte past the expected size: the read that reports the end of
  // the file then needs no growth, and a file that grew while open still fits.
  // Should fstat fail, the cap on the reads below still holds.
  struct stat info;
  std::size_t expected = 0;
  if (fstat(file, &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      return Refused(file, path,
                     std::string("is ") + KindOfFile(info.st_mode) + ", not a regular file", step);
    }
    if (static_cast<std::uint64_t>(info.st_size) > cap.bytes) {
      return Refused(file, path, TooLarge(cap), step);
    }
    expected = static_cast<std::size_t>(info.st_size);
    // A regular file under a mandatory lock would answer a non-blocking read with
    // EAGAIN; blocking, it is read like any other. Should this fail, the reads
    // below still report what they meet.
    // (Of the flags F_SETFL sets, O_NONBLOCK is the only one given.)
    fcntl(file, F_SETFL, 0);
  }
  const std::size_t most = static_cast<std::size_t>(cap.bytes);
  if (buffer.size() < expected + 1) buffer.resize(expected + 1);
  for (;;) {
    if (length > most) return Refused(file, path, TooLarge(cap), step);
    if (length == buffer.size()) buffer.resize(std::min(2 * buffer.size(), most + 1));
    const ssize_t got = RetryOnInterrupt(
        [&] { return read(file, buffer.data() + length, buffer.size() - length); });
    if (got > 0) {
      length += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else {
      const int error = errno;
      close(file);
      step = ReadStep::kRead;
      return Status::Failure(path + ": read failed: " + SystemErrorText(error), error);
    }
  }
  close(file);
  return {};
}

Status ReadWholeFile(const std::filesystem::path& path, const FileCap& cap, std::string& bytes) {
  std::size_t length = 0;
  ReadStep step{};
  const Status read = ReadRegularFile(path.string(), cap, bytes, length, step);
  if (read.ok()) {
    bytes.resize(length);
    return read;
  }
  const int error = read.systemError();
  switch (step) {
    case ReadStep::kOpen:
      return Status::Failure("cannot open " + path.string() + ": " + SystemErrorText(error), error);
    case ReadStep::kRead:
      return Status::Failure("cannot read " + path.string() + ": " + SystemErrorText(error), error);
    case ReadStep::kRefused:
      break;
  }
  return read;
}

}  // namespace trainer
