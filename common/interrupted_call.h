// System calls that a signal can interrupt (EINTR) before they have done
// anything: every caller here simply makes the call again.
#pragma once

#include <cerrno>

namespace trainer {

// Makes `call` until it does not fail with EINTR and returns its last result.
// Precondition: call() returns a negative value exactly when it fails, with errno.
template <typename Call>
auto RetryOnInterrupt(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace trainer
