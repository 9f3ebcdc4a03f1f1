// A flag that threads can wait on with poll(): an eventfd that is readable while raised. The
// transport raises it when it is cancelled, so an open in progress (a connect, a greeting, a
// close that waits for the device) gives up at once instead of at its deadline.
//
// Threads: raise() and clear() from any thread; fd() is polled by any thread.
#pragma once

namespace kelm {

class CancelSignal {
 public:
  CancelSignal();  // fd() is -1 when no eventfd could be made (then nothing can be woken)
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  void raise();
  void clear();
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace kelm
