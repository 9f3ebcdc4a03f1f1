#include "row_band_pool.h"

#include <algorithm>
#include <system_error>

namespace kelm {

namespace {

int band_begin(int rows, unsigned bands, unsigned i) {
  return static_cast<int>(static_cast<std::int64_t>(rows) * i / bands);
}

}  // namespace

RowBandPool::RowBandPool(unsigned threads) {
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  workers_.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this, i] { worker_loop(i); });
    } catch (const std::system_error&) {
      break;  // run with the bands we have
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
  const unsigned bands = std::min(this->bands(), by_size);
  if (bands == 1) {
    fn(ctx, 0, rows);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    fn_ = fn;
    ctx_ = ctx;
    rows_ = rows;
    active_bands_ = bands;
    pending_ = bands - 1;
    ++generation_;
  }
  start_.notify_all();
  fn(ctx, 0, band_begin(rows, bands, 1));
  // Bounded by the other bands' work: workers never block while they hold a band.
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return pending_ == 0; });
}

void RowBandPool::worker_loop(unsigned index) {
  std::uint64_t seen = 0;
  for (;;) {
    BandFn fn;
    void* ctx;
    int begin, end;
    {
      std::unique_lock lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (index >= active_bands_) continue;  // this job needs fewer bands
      fn = fn_;
      ctx = ctx_;
      begin = band_begin(rows_, active_bands_, index);
      end = band_begin(rows_, active_bands_, index + 1);
    }
    fn(ctx, begin, end);
    {
      std::lock_guard lock(mutex_);
      if (--pending_ != 0) continue;
    }
    done_.notify_one();
  }
}

}  // namespace kelm
