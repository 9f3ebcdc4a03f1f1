// A few persistent worker threads that share a frame's rows. The rows are cut into bands, a few
// more than there are threads, and each thread takes the next free band until none is left: the
// calling thread starts at once and keeps taking bands, so a worker that wakes late or is kept
// off its CPU by other processes holds up the frame by at most the band it took. Threads are
// started once, in the constructor, and stopped and joined in the destructor: nothing is created
// per frame. Waits spin for a bounded moment before they sleep, the workers' wait for the next job
// only while jobs come back to back: waking a sleeping thread costs tens of microseconds on a
// virtual machine, a sizeable part of a frame's conversion.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kelm {

class RowBandPool {
 public:
  // threads: threads working on a call including the caller; 0 picks the CPU count (at most 4).
  // If a worker cannot be started the pool simply uses fewer threads.
  explicit RowBandPool(unsigned threads = 0);
  ~RowBandPool();
  RowBandPool(const RowBandPool&) = delete;
  RowBandPool& operator=(const RowBandPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls fn(begin, end) over disjoint bands covering [0, rows), in parallel, and returns when all
  // are done. Bands contain at least min_rows rows (one band for small frames). One call at a
  // time; fn must not throw.
  template <class Fn>
  void run(int rows, int min_rows, Fn& fn) {
    run_bands(rows, min_rows, &invoke<Fn>, &fn);
  }

 private:
  using BandFn = void (*)(void* ctx, int begin, int end);
  template <class Fn>
  static void invoke(void* ctx, int begin, int end) {
    (*static_cast<Fn*>(ctx))(begin, end);
  }
  void run_bands(int rows, int min_rows, BandFn fn, void* ctx);
  // Runs free bands of the current job until none is left; called with mutex_ held.
  void take_bands(std::unique_lock<std::mutex>& lock);
  void worker_loop();

  // Lock order: mutex_ is the only lock here and no other lock is taken while it is held.
  // generation_, running_ and stopping_ change only under mutex_; they are atomic so that a
  // spinning thread may watch them without it.
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::atomic<std::uint64_t> generation_{0};  // bumped for each job
  std::atomic<bool> stopping_{false};
  BandFn fn_ = nullptr;
  void* ctx_ = nullptr;
  int rows_ = 0;
  unsigned bands_ = 0;
  unsigned next_band_ = 0;  // first band no thread has taken yet
  std::atomic<unsigned> running_{0};  // bands taken and not yet finished
  std::vector<std::thread> workers_;
};

}  // namespace kelm
