// FrameConverter: turns one raw RGGB frame into the library's picture, a bottom-up DIB pixel
// array (24-bit blue-green-red, or 8-bit grey shown through a grey palette), rows padded to a
// multiple of 4 bytes. One converter keeps one bitmap header and one output buffer of
// kBufferBytes for its whole life; every frame is converted into the start of that buffer.
//
// How the library uses it:
//   Capture calls (one converter kept per camera, on the caller's thread):
//     if (!FrameConverter::supported_size(w, h, bits)) return status 2;   // before the device
//     first still c.setup(w, h, bits), later ones c.reformat(w, h, bits); // 0, 2, 18 or 19
//     const int n = c.convert_into(rgb, raw, w * h, opts, gamma);       // -1: nothing written
//     (or c.convert() and c.picture() when there is no rgb buffer), then the file is written
//     with the set-up header (biSizeImage 0), not the sized one reformat leaves in bitmap_info().
//   View window (one converter for the window's life):
//     setup() at creation; set_draw_hook() and set_after_convert_hook() before streaming starts;
//     the capture thread calls reformat(w, h, bits) when a frame arrives at another size or depth
//     than the last one, then convert(); the display thread calls draw(). The buffer is never
//     reallocated.
//   Recording: the after-convert hook receives every finished picture (an AVI writer appends it).
//
// Threads: the object is not locked. setup, reformat, convert, draw, release and the hook
// setters must not overlap; convert and draw may run on different threads when the caller hands
// the picture over between them (the view's frame pipeline does: the display thread draws only
// after the capture thread has finished converting). convert spreads its rows over a small pool
// of worker threads owned by the converter and joined by its destructor.
//
// Sizes: any width and height of at least 2 whose 24-bit picture fits the buffer is converted.
// Rows are always written at the padded DIB stride (padding bytes are 0), so widths that are not
// a multiple of 4 come out as valid DIBs; odd widths and heights keep the Bayer phase right at the
// last row and column. Other sizes are refused by setup and reformat (status 2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "bayer_source.h"
#include "bitmap_info.h"
#include "conversion_options.h"
#include "gamma_table.h"
#include "row_band_pool.h"

namespace kelm {

// The subset of the library's status codes that the converter produces (same values).
enum ConverterStatus : int {
  kConverterOk = 0,
  kConverterBadSize = 2,       // width, height or bit count the converter cannot hold
  kConverterExists = 18,       // setup on a converter that already has its header or buffer
  kConverterOutOfMemory = 19,  // allocation failed; also reformat before setup
};

// One finished picture as the hooks see it; valid only during the call.
struct Picture {
  const std::uint8_t* pixels;
  std::size_t bytes;  // stride * height
  const BitmapInfo& info;
  int width;
  int height;
  int bit_count;
  std::size_t stride;
};

class FrameConverter {
 public:
  static constexpr std::size_t kBufferBytes = 28'311'552;  // 27 MiB, allocated once

  // The view draws through this (its window scales the picture to its client area).
  using DrawHook = std::function<void(const Picture& picture)>;
  // Called at the end of every successful convert (a running recording appends the picture).
  using AfterConvertHook = std::function<void(const Picture& picture)>;

  // threads: threads per frame (0 = number of CPUs, at most 4; 1 = the caller's thread only).
  explicit FrameConverter(unsigned threads = 0);
  ~FrameConverter();
  FrameConverter(const FrameConverter&) = delete;
  FrameConverter& operator=(const FrameConverter&) = delete;

  // Whether width x height at bit_count (8 or 24) can be converted: both at least 2 and the
  // 24-bit picture (which a demosaic at either depth may need) fits kBufferBytes.
  static bool supported_size(long long width, long long height, int bit_count);

  // Allocates the bitmap header (filled: header + grey palette) and the output buffer.
  // 0; 2 for an unsupported size (nothing changes); 18 when the header or the buffer already
  // exists (the header is not refilled); 19 when an allocation fails.
  int setup(int width, int height, int bit_count);

  // New format for the same buffer: the header is rewritten with biSizeImage = stride * height and
  // biClrImportant = biClrUsed, the palette stays. 0; 19 without a header; 2 for an unsupported
  // size, after which convert refuses (-1) until a reformat succeeds.
  int reformat(int width, int height, int bit_count);

  // Converts one raw frame of width * height bytes (raw_bytes must be at least that; the frame is
  // only read). Returns stride * height, or -1 when there is no buffer or format, or the raw frame
  // is missing or too short. With options.bRawDataShow the raw mosaic itself becomes the picture.
  // The picture's depth is the converter's bit count: an 8-bit picture is always grey, a 24-bit
  // picture with bBW holds the grey value in all three bytes.
  int convert(const std::uint8_t* raw, std::size_t raw_bytes, const ConversionOptions& options,
              const GammaTable& gamma);

  // The same into `dst` (stride * height bytes, not overlapping the raw frame) instead of the
  // converter's buffer, for a caller that wants the picture in its own memory: picture() and
  // the hooks are left alone. -1 also for a null dst.
  int convert_into(std::uint8_t* dst, const std::uint8_t* raw, std::size_t raw_bytes,
                   const ConversionOptions& options, const GammaTable& gamma);

  // Hands the current picture to the draw hook. 1 when header, buffer and hook exist, else 0.
  int draw();

  // Frees header and buffer; the converter can be set up again.
  void release();

  void set_draw_hook(DrawHook hook) { draw_hook_ = std::move(hook); }
  void set_after_convert_hook(AfterConvertHook hook) { after_convert_ = std::move(hook); }

  const std::uint8_t* picture() const { return buffer_.get(); }
  // The view's automatic functions draw their overlays into the finished picture.
  std::uint8_t* picture() { return buffer_.get(); }
  const BitmapInfo* bitmap_info() const { return info_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }
  int bit_count() const { return bit_count_; }
  std::size_t stride() const { return stride_; }
  std::size_t image_size() const { return stride_ * static_cast<std::size_t>(height_); }

 private:
  void write_header(bool after_setup);
  Picture current_picture() const;
  int convert_to(std::uint8_t* out, const std::uint8_t* raw, std::size_t raw_bytes,
                 const ConversionOptions& options, const GammaTable& gamma);
  void convert_raw_rows(const BayerSource& src, const GammaTable* gamma, std::uint8_t* out,
                        int begin, int end);
  void convert_demosaic_rows(const BayerSource& src, const ConversionOptions& o,
                             const GammaTable* gamma, std::uint8_t* green_ring, std::uint8_t* out,
                             int begin, int end);

  std::unique_ptr<BitmapInfo> info_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::unique_ptr<std::uint8_t[]> green_plane_;  // edge-directed demosaic: three green rows per band
  int width_ = 0;
  int height_ = 0;
  int bit_count_ = 0;
  std::size_t stride_ = 0;
  bool formatted_ = false;
  DrawHook draw_hook_;
  AfterConvertHook after_convert_;
  RowBandPool pool_;
};

}  // namespace kelm
