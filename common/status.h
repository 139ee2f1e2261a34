// The one way the project's libraries report a failure that a user can cause
// or meet: a message for the user, which names the file (and line, option or
// step) and the reason, and the system's error number when a system call
// failed. Success carries nothing. Functions that produce a value alongside
// return a Status and fill an output parameter that is valid only when ok().
#pragma once

#include <string>

namespace trainer {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  // Precondition: message is not empty. systemError is the errno of the failed
  // call, 0 when the failure is not the system's (malformed content, say).
  static Status Failure(std::string message, int systemError = 0);

  bool ok() const { return message_.empty(); }
  // Empty on success.
  const std::string& message() const { return message_; }
  int systemError() const { return systemError_; }

 private:
  std::string message_;
  int systemError_ = 0;
};

// The system's wording of an error number ("No such file or directory").
// Unlike strerror, safe while other threads run.
std::string SystemErrorText(int error);

}  // namespace trainer
