// The picture kept while a view is paused: its own bitmap header (with the grey palette) and
// pixel bytes, replaced at each pause and released with the view.
//
// Threads: the caller's thread only (pausing stops the threads before a copy is made).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitmap_info.h"
#include "frame_converter.h"
#include "kelmapi.h"

namespace kelm {

class PausedCopy {
 public:
  PausedCopy() = default;
  PausedCopy(const PausedCopy&) = delete;
  PausedCopy& operator=(const PausedCopy&) = delete;

  // Copies the converter's current picture. 0; 19 when memory runs out (then no copy is held).
  KelmStatus take(const FrameConverter& converter);
  void clear();
  // Copies the pixels into out (at least byte_count() bytes). 255 when there is no copy.
  KelmStatus copy_to(std::uint8_t* out) const;
  // Copies into out when not null, then writes a BMP file. 255 no copy, 2 file_name null
  // (nothing copied), 3 file not written.
  KelmStatus save(std::uint8_t* out, const char* file_name) const;

  bool empty() const { return !info_ || !pixels_ || bytes_ == 0; }
  const BitmapInfo* info() const { return info_.get(); }
  const std::uint8_t* pixels() const { return pixels_.get(); }
  std::size_t byte_count() const { return bytes_; }

 private:
  std::unique_ptr<BitmapInfo> info_;
  std::unique_ptr<std::uint8_t[]> pixels_;
  std::size_t bytes_ = 0;
};

}  // namespace kelm
