// A test-only layer under the trainer's file calls, loaded with LD_PRELOAD. It
// watches the calls on the files of a run (relative paths, that is the working
// directory's, and absolute paths under FAULT_SHIM_ROOT) and either logs them or
// makes one of them fail. Nothing else is changed: every call is passed to the
// C library unless it is the one chosen to fail.
//
//   FAULT_SHIM_ROOT  absolute prefix of watched absolute paths (optional)
//   FAULT_SHIM_LOG   file that receives "<call> <bytes> <path>\n" per watched call,
//                    bytes being the requested count of a read or write, else 0,
//                    and "injected <call> <path>\n" for the call made to fail
//   FAULT_SHIM_FAIL  "<call> <n> <action> <path>": the n-th (from 1) such call on
//                    that path fails; action is an errno name (EACCES, EIO, ENOSPC,
//                    EINTR) or "short", which moves half the bytes of a read or write
//
// Calls on descriptors the shim did not see opened (standard streams, the log)
// are never watched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxFd = 4096;
constexpr int kMaxPath = 512;

struct Settings {
  char root[kMaxPath] = "";
  int logFd = -1;
  char failCall[16] = "";
  int failOccurrence = 0;
  int failErrno = 0;  // 0 with failShort
  bool failShort = false;
  char failPath[kMaxPath] = "";
};

// The path each watched descriptor was opened with; empty for every other descriptor.
char fdPaths[kMaxFd][kMaxPath];
std::mutex fdPathsMutex;
std::atomic<int> matchingCalls{0};

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

int ErrnoByName(const char* name) {
  static constexpr struct {
    const char* name;
    int value;
  } kErrnos[] = {{"EACCES", EACCES}, {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EINTR", EINTR}};
  for (const auto& entry : kErrnos) {
    if (std::strcmp(entry.name, name) == 0) return entry.value;
  }
  std::fprintf(stderr, "fault shim: unknown action %s\n", name);
  std::abort();
}

Settings ReadSettings() {
  Settings settings;
  if (const char* root = std::getenv("FAULT_SHIM_ROOT")) {
    std::snprintf(settings.root, sizeof settings.root, "%s", root);
  }
  if (const char* log = std::getenv("FAULT_SHIM_LOG")) {
    using OpenFunction = int (*)(const char*, int, ...);
    settings.logFd =
        Next<OpenFunction>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  if (const char* fail = std::getenv("FAULT_SHIM_FAIL")) {
    char action[16];
    if (std::sscanf(fail, "%15s %d %15s %511s", settings.failCall, &settings.failOccurrence, action,
                    settings.failPath) != 4) {
      std::fprintf(stderr, "fault shim: cannot read FAULT_SHIM_FAIL=%s\n", fail);
      std::abort();
    }
    settings.failShort = std::strcmp(action, "short") == 0;
    if (!settings.failShort) settings.failErrno = ErrnoByName(action);
  }
  return settings;
}

const Settings& Current() {
  static const Settings settings = ReadSettings();
  return settings;
}

bool Watched(const char* path) {
  if (path == nullptr) return false;
  if (path[0] != '/') return true;
  const char* root = Current().root;
  return root[0] != '\0' && std::strncmp(path, root, std::strlen(root)) == 0;
}

// One write per line on an O_APPEND descriptor: lines of parallel readers never mix.
__attribute__((format(printf, 1, 2))) void LogLine(const char* format, ...) {
  const int logFd = Current().logFd;
  if (logFd < 0) return;
  char line[kMaxPath + 64];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  using WriteFunction = ssize_t (*)(int, const void*, std::size_t);
  static const auto write = Next<WriteFunction>("write");
  write(logFd, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
}

enum class Verdict { kPass, kFail, kShort };

// Logs a watched call and says what to do with it.
Verdict Decide(const char* call, std::size_t bytes, const char* path) {
  LogLine("%s %zu %s\n", call, bytes, path);
  const Settings& settings = Current();
  if (settings.failOccurrence == 0 || std::strcmp(call, settings.failCall) != 0 ||
      std::strcmp(path, settings.failPath) != 0) {
    return Verdict::kPass;
  }
  if (matchingCalls.fetch_add(1) + 1 != settings.failOccurrence) return Verdict::kPass;
  LogLine("injected %s %s\n", call, path);  // proof for the test that the fault was made
  return settings.failShort ? Verdict::kShort : Verdict::kFail;
}

// Copies the watched path of fd into path; false when fd is not watched.
bool PathOf(int fd, char (&path)[kMaxPath]) {
  if (fd < 0 || fd >= kMaxFd) return false;
  std::lock_guard<std::mutex> lock(fdPathsMutex);
  std::memcpy(path, fdPaths[fd], kMaxPath);
  return path[0] != '\0';
}

void Remember(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFd) return;
  std::lock_guard<std::mutex> lock(fdPathsMutex);
  std::snprintf(fdPaths[fd], kMaxPath, "%s", path);
}

void Forget(int fd) {
  if (fd < 0 || fd >= kMaxFd) return;
  std::lock_guard<std::mutex> lock(fdPathsMutex);
  fdPaths[fd][0] = '\0';
}

// Opens through call unless this open is the one to fail; remembers the path of
// a watched descriptor.
template <typename Call>
int WatchedOpen(const char* path, Call call) {
  if (!Watched(path)) return call();
  if (Decide("open", 0, path) != Verdict::kPass) {
    errno = Current().failErrno;
    return -1;
  }
  const int fd = call();
  if (fd >= 0) Remember(fd, path);
  return fd;
}

// The mode argument exists only when the flags create a file.
mode_t ModeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned))
                                              : 0;
}

template <typename Function>
ssize_t WatchedTransfer(const char* name, int fd, void* buffer, std::size_t count) {
  static const auto next = Next<Function>(name);
  char path[kMaxPath];
  if (!PathOf(fd, path)) return next(fd, buffer, count);
  switch (Decide(name, count, path)) {
    case Verdict::kPass:
      return next(fd, buffer, count);
    case Verdict::kShort:
      return next(fd, buffer, count > 1 ? count / 2 : count);
    case Verdict::kFail:
      break;
  }
  errno = Current().failErrno;
  return -1;
}

// Fails a watched call on a descriptor, or passes it on.
template <typename Call>
int WatchedFdCall(const char* name, int fd, Call call) {
  char path[kMaxPath];
  if (PathOf(fd, path) && Decide(name, 0, path) != Verdict::kPass) {
    errno = Current().failErrno;
    return -1;
  }
  return call();
}

template <typename Call>
int WatchedPathCall(const char* name, const char* path, Call call) {
  if (Watched(path) && Decide(name, 0, path) != Verdict::kPass) {
    errno = Current().failErrno;
    return -1;
  }
  return call();
}

using PathOpen = int (*)(const char*, int, ...);
using DirectoryOpen = int (*)(int, const char*, int, ...);
using Read = ssize_t (*)(int, void*, std::size_t);
using Write = ssize_t (*)(int, const void*, std::size_t);
using Close = int (*)(int);
using Fstat = int (*)(int, struct stat*);
using Truncate = int (*)(const char*, off_t);
using Ftruncate = int (*)(int, off_t);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto next = Next<PathOpen>("open");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return WatchedOpen(path, [&] { return next(path, flags, mode); });
}

int open64(const char* path, int flags, ...) {
  static const auto next = Next<PathOpen>("open64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return WatchedOpen(path, [&] { return next(path, flags, mode); });
}

int openat(int directory, const char* path, int flags, ...) {
  static const auto next = Next<DirectoryOpen>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return WatchedOpen(path, [&] { return next(directory, path, flags, mode); });
}

int openat64(int directory, const char* path, int flags, ...) {
  static const auto next = Next<DirectoryOpen>("openat64");
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeArgument(flags, arguments);
  va_end(arguments);
  return WatchedOpen(path, [&] { return next(directory, path, flags, mode); });
}

ssize_t read(int fd, void* buffer, std::size_t count) {
  return WatchedTransfer<Read>("read", fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, std::size_t count) {
  return WatchedTransfer<Write>("write", fd, const_cast<void*>(buffer), count);
}

int close(int fd) {
  static const auto next = Next<Close>("close");
  char path[kMaxPath];
  if (!PathOf(fd, path)) return next(fd);
  Forget(fd);
  const Verdict verdict = Decide("close", 0, path);
  // Like a close the system fails, an injected failure still releases the descriptor.
  const int result = next(fd);
  if (verdict == Verdict::kPass) return result;
  errno = Current().failErrno;
  return -1;
}

int fstat(int fd, struct stat* info) {
  static const auto next = Next<Fstat>("fstat");
  return WatchedFdCall("fstat", fd, [&] { return next(fd, info); });
}

int fstat64(int fd, struct stat64* info) {
  static const auto next = Next<int (*)(int, struct stat64*)>("fstat64");
  return WatchedFdCall("fstat", fd, [&] { return next(fd, info); });
}

int truncate(const char* path, off_t length) {
  static const auto next = Next<Truncate>("truncate");
  return WatchedPathCall("truncate", path, [&] { return next(path, length); });
}

int ftruncate(int fd, off_t length) {
  static const auto next = Next<Ftruncate>("ftruncate");
  return WatchedFdCall("ftruncate", fd, [&] { return next(fd, length); });
}

}  // extern "C"
