// Ctrl-C and SIGTERM: kelmcap blocks both before the library starts any thread (threads inherit
// the mask, so no library call is ever cut short by them) and collects them where a command
// waits, in place of a sleep. An interrupted command finishes what it holds (a recording is
// closed whole) and exits 128 + the signal.
#pragma once

#include <chrono>

namespace kelmcap {

// Caller's (main) thread, before any library call. Also lets a write past the file-size limit
// fail with EFBIG instead of killing the process, so the recorder can close its file.
void hold_interrupts();
// Waits up to `limit` for SIGINT or SIGTERM. The signal that asked to stop (also one taken by an
// earlier call), or 0. Main thread only.
int wait_for_interrupt(std::chrono::milliseconds limit);
inline int interrupt_signal() { return wait_for_interrupt(std::chrono::milliseconds(0)); }
// 130 for SIGINT, 143 for SIGTERM.
int interrupted_exit_status();
// "Ctrl-C" or "SIGTERM", for messages.
const char* interrupt_name();

}  // namespace kelmcap
