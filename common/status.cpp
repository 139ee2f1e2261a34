#include "common/status.h"

#include <system_error>
#include <utility>

namespace trainer {

Status Status::Failure(std::string message, int systemError) {
  Status status;
  status.message_ = std::move(message);
  status.systemError_ = systemError;
  return status;
}

// std::system_category's message is built from strerror_r, which keeps no
// shared buffer.
std::string SystemErrorText(int error) {
  return std::system_category().message(error);
}

}  // namespace trainer
