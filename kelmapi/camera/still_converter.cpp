#include "still_converter.h"

#include <new>

#include "trace.h"

namespace kelm {

StillConverter::Turn::Turn(StillConverter& s) : stills(s) {
  std::unique_lock lock(stills.mutex_);
  taken = stills.turn_free_.wait_for(lock, stills.turn_limit_, [&] { return !stills.busy_; });
  if (taken) {
    stills.busy_ = true;
  } else {
    KELM_TRACE("still converter busy for %lld ms: this still converts on its own",
               static_cast<long long>(stills.turn_limit_.count()));
  }
}

StillConverter::Turn::~Turn() {
  if (!taken) return;
  {
    std::lock_guard lock(stills.mutex_);
    stills.busy_ = false;
  }
  stills.turn_free_.notify_one();
}

KelmStatus StillConverter::format(FrameConverter& c, bool fresh, const Job& job, BitmapInfo& info) {
  if (!FrameConverter::supported_size(job.width, job.height, job.bit_count)) return KELM_ERR_ARGUMENT;
  const int r = fresh ? c.setup(job.width, job.height, job.bit_count)
                      : c.reformat(job.width, job.height, job.bit_count);
  if (r != kConverterOk) {
    KELM_TRACE("still converter not ready (%d) for %dx%d at %d bits", r, job.width, job.height,
               job.bit_count);
    return r == kConverterBadSize ? KELM_ERR_ARGUMENT : KELM_ERR_FRAME;
  }
  // The palette is the converter's; the header is the one a set-up converter writes.
  info = *c.bitmap_info();
  fill_bitmap_header(info.header, job.width, job.height, job.bit_count, /*sized=*/false);
  return KELM_OK;
}

KelmStatus StillConverter::format_kept(const Job& job, BitmapInfo& info) {
  const bool fresh = converter_ == nullptr;
  // The band workers as for a view (one per CPU): a clear-view still is as quick as before, and
  // a worker that a running view keeps off its CPU holds the still up by one band at most.
  if (fresh) converter_.reset(new (std::nothrow) FrameConverter());
  if (!converter_) return KELM_ERR_FRAME;
  const KelmStatus r = format(*converter_, fresh, job, info);
  // Made again by the next still rather than kept half set up.
  if (r != KELM_OK && fresh) converter_.reset();
  return r;
}

bool StillConverter::overlap(const std::uint8_t* a, std::size_t a_bytes, const std::uint8_t* b,
                             std::size_t b_bytes) {
  // Addresses of unrelated objects: compared as integers.
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + b_bytes && y < x + a_bytes;
}

}  // namespace kelm
