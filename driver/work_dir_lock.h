// Keeps two trainers out of one working directory, whose model files each run
// appends to: two runs' lines would interleave into a model neither trained.
// The lock is an flock on the directory itself, held through an open
// descriptor, so it creates no file and the kernel drops it when the process
// ends, however it ends (no stale lock after kill -9).
#pragma once

#include <filesystem>
#include <string>

namespace trainer {

class WorkDirLock {
 public:
  // Tries to take the lock on the directory (the current one by default)
  // without waiting.
  explicit WorkDirLock(const std::filesystem::path& directory = ".");
  ~WorkDirLock();
  WorkDirLock(const WorkDirLock&) = delete;
  WorkDirLock& operator=(const WorkDirLock&) = delete;

  // False only when another process holds the lock. A directory that cannot be
  // locked at all (not readable, a file system without flock) is not taken
  // for one in use: the run goes on unguarded rather than not at all.
  bool taken() const { return !inUse_; }

 private:
  int fd_ = -1;
  bool inUse_ = false;
};

// The absolute path of the directory (the current one by default), for messages
// (the path as given if unknown).
std::string WorkingDirectory(const std::filesystem::path& directory = ".");

}  // namespace trainer
