#include "fault/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace trainer {

pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup) {
  // Everything the child needs is built before fork: after it, only calls that
  // are safe in the child of a multi-threaded process.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment = setup.extraEnvironment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited = *entry;
    const std::string name = inherited.substr(0, inherited.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const std::string& extra) { return extra.rfind(name, 0) == 0; })) {
      environment.push_back(inherited);
    }
  }
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  const std::string directory = setup.directory.string();

  const pid_t child = fork();
  if (child != 0) {
    EXPECT_GT(child, 0) << "fork failed";
    return child;
  }
  const int input = setup.stdinFd >= 0 ? setup.stdinFd : open("/dev/null", O_RDONLY);
  if (dup2(input, STDIN_FILENO) < 0 || dup2(setup.stdoutFd, STDOUT_FILENO) < 0 ||
      chdir(directory.c_str()) != 0) {
    _exit(126);
  }
  for (const auto& [resource, limit] : setup.limits) {
    const rlimit value{limit, limit};
    if (setrlimit(resource, &value) != 0) _exit(126);
  }
  for (int signal : {SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_DFL);
  execve(args[0], args.data(), env.data());
  _exit(127);
}

int WaitForChild(pid_t child) {
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

Pipe::Pipe() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  read = fds[0];
  write = fds[1];
}

Pipe::~Pipe() {
  CloseRead();
  CloseWrite();
}

void Pipe::CloseRead() {
  if (read >= 0) close(read);
  read = -1;
}

void Pipe::CloseWrite() {
  if (write >= 0) close(write);
  write = -1;
}

std::string ReadToEnd(int fd) {
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

}  // namespace trainer
