// Starting a program the way a hostile shell would: standard streams on given
// descriptors, resource limits, extra environment entries, and the signals the
// trainer must cope with back at their defaults (a test runner may ignore them).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace trainer {

struct ChildSetup {
  std::filesystem::path directory;
  int stdinFd = -1;  // -1: /dev/null
  int stdoutFd = -1;
  std::vector<std::string> extraEnvironment;   // "NAME=value", replacing inherited ones
  std::vector<std::pair<int, rlim_t>> limits;  // resource, soft and hard limit
};

// Precondition: argv[0] is a path; every descriptor the caller holds besides the
// two given is close-on-exec (open them with O_CLOEXEC / pipe2).
pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup);

// The exit status, or 128 + the signal that ended the child, as a shell shows it.
int WaitForChild(pid_t child);

// A pipe whose ends are both close-on-exec: [0] reads, [1] writes.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe();
  ~Pipe();
  void CloseRead();
  void CloseWrite();
};

// Reads fd until its end.
std::string ReadToEnd(int fd);

}  // namespace trainer
