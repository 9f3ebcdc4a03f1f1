#include "row_band_pool.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kelm {

namespace {

// Bands per thread: enough that a late thread costs little, few enough that a band's own
// start-up (the edge-directed demosaic's first green rows) stays small.
constexpr unsigned kBandsPerThread = 4;

int band_begin(int rows, unsigned bands, unsigned i) {
  return static_cast<int>(static_cast<std::int64_t>(rows) * i / bands);
}

// How long a thread watches for the last band or the next job before it sleeps: about one band
// of a large frame. A worker watches for the next job only while jobs have been coming that fast:
// between the frames of a live view or of stills it would take the CPU from the thread that
// fetches the next frame.
constexpr auto kSpin = std::chrono::microseconds(200);

// Returns as soon as done() is true, or when kSpin has passed; the caller checks again under
// the lock either way.
template <class Done>
void spin_until(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

}  // namespace

RowBandPool::RowBandPool(unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { worker_loop(); });
    } catch (const std::system_error&) {
      break;  // run with the threads we have
    }
  }
}

RowBandPool::~RowBandPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

void RowBandPool::run_bands(int rows, int min_rows, BandFn fn, void* ctx) {
  if (rows <= 0) return;
  const unsigned by_size = static_cast<unsigned>(std::max(1, rows / std::max(1, min_rows)));
  // A multiple of the thread count, so that equal threads finish together.
  const unsigned per_thread = std::clamp(by_size / threads(), 1u, kBandsPerThread);
  const unsigned bands = threads() == 1 ? 1 : (by_size < threads() ? by_size : threads() * per_thread);
  if (bands == 1) {
    fn(ctx, 0, rows);
    return;
  }
  std::unique_lock lock(mutex_);
  fn_ = fn;
  ctx_ = ctx;
  rows_ = rows;
  bands_ = bands;
  next_band_ = 0;
  ++generation_;
  lock.unlock();
  start_.notify_all();
  lock.lock();
  take_bands(lock);
  if (running_ != 0) {
    lock.unlock();
    spin_until([this] { return running_.load(std::memory_order_acquire) == 0; });
    lock.lock();
  }
  // Bounded by the bands other threads have taken: every band is taken by now, and a thread
  // running one never blocks. A worker that wakes later finds nothing left and does not touch
  // fn or ctx, so returning is safe once none is running.
  done_.wait(lock, [this] { return running_ == 0; });
}

void RowBandPool::take_bands(std::unique_lock<std::mutex>& lock) {
  while (next_band_ < bands_) {
    const unsigned i = next_band_++;
    ++running_;
    const BandFn fn = fn_;
    void* const ctx = ctx_;
    const int begin = band_begin(rows_, bands_, i);
    const int end = band_begin(rows_, bands_, i + 1);
    lock.unlock();
    fn(ctx, begin, end);
    lock.lock();
    --running_;
  }
}

void RowBandPool::worker_loop() {
  std::uint64_t seen = 0;
  bool jobs_come_fast = false;
  auto idle_since = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_come_fast) {
      lock.unlock();
      spin_until([&] {
        return generation_.load(std::memory_order_acquire) != seen || stopping_.load(std::memory_order_relaxed);
      });
      lock.lock();
    }
    start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    jobs_come_fast = std::chrono::steady_clock::now() - idle_since < kSpin;
    seen = generation_;
    take_bands(lock);
    if (running_ == 0) done_.notify_one();
    idle_since = std::chrono::steady_clock::now();
  }
}

}  // namespace kelm
