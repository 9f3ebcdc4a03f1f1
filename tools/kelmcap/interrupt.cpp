/*
 * Blocks SIGINT and SIGTERM and collects them synchronously with sigtimedwait instead of through a
 * handler. The first one taken is remembered, so later calls, the exit status and the message all
 * report it.
 */
#include "interrupt.h"

#include <csignal>
#include <ctime>

namespace kelmcap {

namespace {

int g_signal = 0;  // main thread only

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void hold_interrupts() {
  const sigset_t set = interrupt_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

int wait_for_interrupt(std::chrono::milliseconds limit) {
  if (g_signal != 0) return g_signal;
  const sigset_t set = interrupt_set();
  const auto ms = limit.count() < 0 ? 0 : limit.count();
  // Splits the milliseconds into seconds and nanoseconds: 1500 ms waits 1 s and 500000000 ns. A
  // negative limit was made 0 above, which only polls for a pending signal.
  const timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  const int sig = sigtimedwait(&set, nullptr, &wait);
  if (sig == SIGINT || sig == SIGTERM) g_signal = sig;
  return g_signal;
}

int interrupted_exit_status() { return 128 + g_signal; }

const char* interrupt_name() { return g_signal == SIGINT ? "Ctrl-C" : "SIGTERM"; }

}  // namespace kelmcap
