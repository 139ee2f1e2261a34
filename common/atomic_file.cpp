#include "common/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/interrupted_call.h"
#include "common/whole_write.h"

namespace trainer {

namespace {

// Names taken by chance (or planted) before a create gives up: with 62^8
// possible names, only a directory that refuses every new name runs out.
constexpr int kCreateAttempts = 100;

// Whether path names something that a rename would destroy rather than replace.
bool IsSpecialFile(const std::filesystem::path& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Eight letters and digits from the system's random source, so that no one can
// plant the name before it is used.
int RandomName(std::string& name) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[8];
  const ssize_t count = RetryOnInterrupt([&] { return getrandom(random, sizeof random, 0); });
  if (count < 0) return errno;
  if (count != static_cast<ssize_t>(sizeof random)) return EIO;
  name.clear();
  for (const unsigned char byte : random) name += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return 0;
}

// Creates a temporary file for `path` that did not exist before. O_EXCL never
// opens what is there (a link included), and the kernel applies the umask (and
// a directory's default ACL) to `mode` as for any new file.
int CreateTemporary(const std::filesystem::path& path, mode_t mode, std::string& temporary,
                    int& fd) {
  temporary = path.string() + ".XXXXXXXX.tmp";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name;
    if (const int error = RandomName(name); error != 0) return error;
    temporary = path.string() + "." + name + ".tmp";
    fd = RetryOnInterrupt([&] {
      return open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd >= 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

struct Failure {
  const char* step = nullptr;
  std::string file;
  int error = 0;
};

Failure WriteAndClose(int fd, std::string_view bytes, const std::string& file) {
  std::size_t count = 0;
  int error = WriteWhole(fd, bytes, count);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return {"write", file, error};
  return {};
}

Failure Write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (IsSpecialFile(path)) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return {"create", path.string(), errno};
    return WriteAndClose(fd, bytes, path.string());
  }
  std::string temporary;
  int fd = -1;
  if (const int error = CreateTemporary(path, mode, temporary, fd); error != 0) {
    return {"create", temporary, error};
  }
  Failure failure = WriteAndClose(fd, bytes, temporary);
  if (failure.error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    failure = {"rename", temporary, errno};
  }
  if (failure.error != 0) unlink(temporary.c_str());
  return failure;
}

}  // namespace

Status WriteAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const Failure failure = Write(path, bytes, mode);
  if (failure.error == 0) return {};
  return Status::Failure("cannot " + std::string(failure.step) + " '" + failure.file +
                             "': " + SystemErrorText(failure.error),
                         failure.error);
}

Status WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const Failure failure = Write(path, bytes, mode);
  if (failure.error == 0) return {};
  // A failed rename is the path's doing (a directory stands there, say).
  const bool byPath = failure.step == std::string_view("rename");
  const std::string file = byPath ? path.string() : failure.file;
  return Status::Failure("cannot write " + file + ": " + SystemErrorText(failure.error),
                         failure.error);
}

}  // namespace trainer
