#include "still_converter.h"

#include <cstdint>
#include <new>

#include "trace.h"

namespace kelm {

KelmStatus StillConverter::format(int width, int height, int bit_count) {
  if (!FrameConverter::supported_size(width, height, bit_count)) return KELM_ERR_ARGUMENT;
  int r = kConverterOk;
  if (!converter_) {
    // The band workers as for a view (one per CPU): a clear-view still is as quick as before, and
    // a worker that a running view keeps off its CPU holds the still up by one band at most.
    converter_.reset(new (std::nothrow) FrameConverter());
    r = converter_ ? converter_->setup(width, height, bit_count) : kConverterOutOfMemory;
    // Made again by the next still rather than kept half set up.
    if (r != kConverterOk) converter_.reset();
  } else {
    r = converter_->reformat(width, height, bit_count);
  }
  if (r != kConverterOk) {
    KELM_TRACE("still converter not ready (%d) for %dx%d at %d bits", r, width, height, bit_count);
    return r == kConverterBadSize ? KELM_ERR_ARGUMENT : KELM_ERR_FRAME;
  }
  // The palette is the converter's; the header is the one a set-up converter writes.
  info_ = *converter_->bitmap_info();
  fill_bitmap_header(info_.header, width, height, bit_count, /*sized=*/false);
  return KELM_OK;
}

bool StillConverter::overlap(const std::uint8_t* a, std::size_t a_bytes, const std::uint8_t* b,
                             std::size_t b_bytes) {
  // Addresses of unrelated objects: compared as integers.
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return x < y + b_bytes && y < x + a_bytes;
}

}  // namespace kelm
