// The converter the one-shot captures of one camera share. It is made on the first still and
// kept, with its band workers, until the camera goes (KelmUninitialize), so a still costs the
// fetch and the conversion and no set-up: no buffer mapped and faulted in, no thread started.
//
// Every still sees what a freshly set-up converter would give: the format is set for each still
// and the bitmap header handed out is the set-up one (biSizeImage and biClrImportant 0), never
// the re-formatted header the converter itself keeps.
//
// Memory: the converter reserves FrameConverter::kBufferBytes (and its green plane) at the first
// still; pages are touched only as pictures are written, so what stays resident is the largest
// still taken so far, in addition to a running view's own converter.
//
// Threads: any thread. Stills of one camera take turns at `mutex_`, held while one converts and
// hands its picture out, never while the device is fetched from. The band workers belong to the
// converter and are stopped and joined when this object is destroyed.
// Lock order: `mutex_`, then the converter's band pool lock (a leaf). No other lock is taken
// under it: the view lock and the device link's lock are never held with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "bitmap_info.h"
#include "conversion_options.h"
#include "frame_converter.h"
#include "gamma_table.h"
#include "kelmapi.h"

namespace kelm {

// One converted still, valid during the delivery only.
struct Still {
  const std::uint8_t* pixels;  // bottom-up rows at `stride`, stride x height bytes
  std::size_t bytes;
  std::size_t stride;
  const BitmapInfo& info;  // header as set up for this still, grey palette
};

class StillConverter {
 public:
  StillConverter() = default;
  StillConverter(const StillConverter&) = delete;
  StillConverter& operator=(const StillConverter&) = delete;

  // Converts the raw frame (width x height bytes) into a bit_count picture and calls
  // deliver(const Still&), which returns the still's status, with the converter held. `into`
  // (may be null) is where the caller wants the picture, stride x height bytes: it is converted
  // straight there, saving a copy, unless that memory overlaps the raw frame; Still::pixels says
  // where the picture is.
  // 2 when the size cannot be converted; 4 when the converter cannot be made or the frame not
  // converted; else what deliver returns.
  template <class Deliver>
  KelmStatus convert(int width, int height, int bit_count, const std::uint8_t* raw,
                     const ConversionOptions& options, const GammaTable& gamma, std::uint8_t* into,
                     Deliver&& deliver) {
    std::lock_guard lock(mutex_);
    if (KelmStatus r = format(width, height, bit_count); r != KELM_OK) return r;
    const std::size_t raw_bytes = std::size_t(width) * std::size_t(height);
    const std::size_t bytes = converter_->image_size();
    const bool direct = into != nullptr && !overlap(into, bytes, raw, raw_bytes);
    const int produced = direct ? converter_->convert_into(into, raw, raw_bytes, options, gamma)
                                : converter_->convert(raw, raw_bytes, options, gamma);
    if (produced < 0) return KELM_ERR_FRAME;
    const std::uint8_t* pixels = direct ? into : converter_->picture();
    return deliver(Still{pixels, std::size_t(produced), converter_->stride(), info_});
  }

 private:
  // Makes the converter on first use and sets this still's format and header; mutex_ held.
  KelmStatus format(int width, int height, int bit_count);
  static bool overlap(const std::uint8_t* a, std::size_t a_bytes, const std::uint8_t* b,
                      std::size_t b_bytes);

  std::mutex mutex_;                           // see the lock order above
  std::unique_ptr<FrameConverter> converter_;  // guarded by mutex_
  BitmapInfo info_{};                          // guarded by mutex_
};

}  // namespace kelm
