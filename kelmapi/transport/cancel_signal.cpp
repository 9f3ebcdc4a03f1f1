/*
 * Wraps a non-blocking eventfd as a level flag: raise() adds one to its counter so poll() sees it
 * readable, and clear() reads the counter back to zero.
 */
#include "cancel_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace kelm {

// Non-blocking, so clear() on a flag that was never raised returns at once instead of waiting.
CancelSignal::CancelSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void CancelSignal::raise() {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(fd_, &one, sizeof one);
}

void CancelSignal::clear() {
  if (fd_ < 0) return;
  std::uint64_t count = 0;  // reading resets the counter: no longer readable
  [[maybe_unused]] ssize_t r = ::read(fd_, &count, sizeof count);
}

}  // namespace kelm
