/*
 * Keeps a paused view's own copy of the converter's picture. take() rebuilds a header with a
 * 256-entry grey palette and, when the picture fits the converter's buffer, copies its pixels.
 * copy_to() and save() hand those bytes to a buffer or a BMP file. Because take() begins with
 * clear(), a failed take leaves no older copy behind.
 */
#include "paused_copy.h"

#include <cstring>
#include <new>

#include "bmp_file.h"
#include "trace.h"

namespace kelm {

void PausedCopy::clear() {
  info_.reset();
  pixels_.reset();
  bytes_ = 0;
}

KelmStatus PausedCopy::take(const FrameConverter& converter) {
  clear();
  info_.reset(new (std::nothrow) BitmapInfo{});
  if (!info_) return KELM_ERR_NO_MEMORY;
  const int w = converter.width();
  const int h = converter.height();
  const int bits = converter.bit_count();
  // The size is the row stride from dib_stride times the height. If it exceeds the converter's
  // buffer, no pixels are copied.
  const std::size_t bytes = dib_stride(static_cast<std::size_t>(w), bits) * static_cast<std::size_t>(h);
  fill_bitmap_header(info_->header, w, h, bits, true);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    info_->palette[i] = RgbQuad{v, v, v, 0};
  }
  // A converter without a picture (or a format it refused) leaves an empty copy: exports say 255.
  if (!converter.picture() || bytes == 0 || bytes > FrameConverter::kBufferBytes) return KELM_OK;
  pixels_.reset(new (std::nothrow) std::uint8_t[bytes]);
  if (!pixels_) return KELM_ERR_NO_MEMORY;
  std::memcpy(pixels_.get(), converter.picture(), bytes);
  bytes_ = bytes;
  KELM_TRACE("Pause Frame %zu", bytes_);
  return KELM_OK;
}

KelmStatus PausedCopy::copy_to(std::uint8_t* out) const {
  if (!pixels_ || bytes_ == 0) return KELM_ERR_NO_PAUSED_COPY;
  std::memcpy(out, pixels_.get(), bytes_);
  return KELM_OK;
}

KelmStatus PausedCopy::save(std::uint8_t* out, const char* file_name) const {
  if (empty()) return KELM_ERR_NO_PAUSED_COPY;
  if (!file_name) return KELM_ERR_ARGUMENT;  // nothing copied either
  if (out) std::memcpy(out, pixels_.get(), bytes_);
  const auto* info = reinterpret_cast<const std::uint8_t*>(info_.get());
  // The header goes out as raw bytes, cut to the size bmp_info_size gives for this depth.
  if (!write_bmp_file(file_name, info, bmp_info_size(info_->header.biBitCount), pixels_.get(), bytes_))
    return KELM_ERR_FILE;
  return KELM_OK;
}

}  // namespace kelm
