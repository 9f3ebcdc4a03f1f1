// A few persistent worker threads that split a frame into horizontal bands. The calling thread
// works on the first band itself and returns when every band is done. Threads are started once,
// in the constructor, and stopped and joined in the destructor: nothing is created per frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kelm {

class RowBandPool {
 public:
  // threads: total bands per call including the caller's; 0 picks the CPU count (at most 4).
  // If a worker cannot be started the pool simply uses fewer bands.
  explicit RowBandPool(unsigned threads = 0);
  ~RowBandPool();
  RowBandPool(const RowBandPool&) = delete;
  RowBandPool& operator=(const RowBandPool&) = delete;

  unsigned bands() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls fn(begin, end) over disjoint bands covering [0, rows), in parallel, and returns when all
  // are done. Bands contain at least min_rows rows (fewer bands for small frames). One call at a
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
  void worker_loop(unsigned index);

  // Lock order: mutex_ is the only lock here and no other lock is taken while it is held.
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  std::uint64_t generation_ = 0;  // bumped for each job
  bool stopping_ = false;
  BandFn fn_ = nullptr;
  void* ctx_ = nullptr;
  int rows_ = 0;
  unsigned active_bands_ = 0;
  unsigned pending_ = 0;  // worker bands of the current job not yet finished
  std::vector<std::thread> workers_;
};

}  // namespace kelm
