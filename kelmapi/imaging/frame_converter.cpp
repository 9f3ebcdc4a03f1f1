#include "frame_converter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "demosaic_rows.h"

namespace kelm {

namespace {

// Bands smaller than this cost more in hand-over than they save.
constexpr int kMinBandPixels = 64 * 1024;
// The quick and grey passes cost a fraction of a nanosecond per pixel: below this many pixels
// per band, waking a worker costs more than it saves (an 800x600 frame stays on one thread).
constexpr int kMinCheapBandPixels = 512 * 1024;

int min_band_rows(int width, bool cheap) {
  return std::max(4, (cheap ? kMinCheapBandPixels : kMinBandPixels) / std::max(1, width));
}

// Widens the first `width` grey bytes of a row into blue = green = red triples. Runs from the
// right so that no byte is overwritten before it is read.
void grey_to_triples(std::uint8_t* row, int width) {
  for (int x = width - 1; x >= 0; --x) {
    const std::uint8_t v = row[x];
    row[3 * x] = v;
    row[3 * x + 1] = v;
    row[3 * x + 2] = v;
  }
}

}  // namespace

FrameConverter::FrameConverter(unsigned threads) : pool_(threads) {}

FrameConverter::~FrameConverter() { release(); }

bool FrameConverter::supported_size(long long width, long long height, int bit_count) {
  if (bit_count != 8 && bit_count != 24) return false;
  if (width < 2 || height < 2) return false;
  // Checked step by step so that huge values cannot overflow.
  const auto w = static_cast<unsigned long long>(width);
  const auto h = static_cast<unsigned long long>(height);
  if (w > kBufferBytes || h > kBufferBytes) return false;
  return dib_stride(w, 24) * h <= kBufferBytes;
}

int FrameConverter::setup(int width, int height, int bit_count) {
  if (!supported_size(width, height, bit_count)) return kConverterBadSize;
  if (info_ || buffer_) return kConverterExists;
  width_ = width;
  height_ = height;
  bit_count_ = bit_count;
  info_.reset(new (std::nothrow) BitmapInfo);
  if (!info_) return kConverterOutOfMemory;
  stride_ = dib_stride(static_cast<std::size_t>(width_), bit_count_);
  write_header(true);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i);
    info_->palette[i] = RgbQuad{v, v, v, v};
  }
  // Not value-initialised: pages are touched only as pictures are written.
  buffer_.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
  // Three green rows per band; a two-row frame may be 4.7 million pixels wide.
  green_plane_.reset(new (std::nothrow) std::uint8_t[kBufferBytes / 2]);
  if (!buffer_ || !green_plane_) {
    buffer_.reset();
    green_plane_.reset();
    return kConverterOutOfMemory;
  }
  formatted_ = true;
  return kConverterOk;
}

int FrameConverter::reformat(int width, int height, int bit_count) {
  if (!info_) return kConverterOutOfMemory;
  if (!supported_size(width, height, bit_count)) {
    formatted_ = false;
    return kConverterBadSize;
  }
  width_ = width;
  height_ = height;
  bit_count_ = bit_count;
  stride_ = dib_stride(static_cast<std::size_t>(width_), bit_count_);
  write_header(false);
  formatted_ = true;
  return kConverterOk;
}

void FrameConverter::write_header(bool after_setup) {
  fill_bitmap_header(info_->header, width_, height_, bit_count_, !after_setup);
}

int FrameConverter::convert(const std::uint8_t* raw, std::size_t raw_bytes,
                            const ConversionOptions& options, const GammaTable& gamma) {
  if (!buffer_) return -1;
  const int n = convert_to(buffer_.get(), raw, raw_bytes, options, gamma);
  if (n >= 0 && after_convert_) after_convert_(current_picture());
  return n;
}

int FrameConverter::convert_into(std::uint8_t* dst, const std::uint8_t* raw, std::size_t raw_bytes,
                                 const ConversionOptions& options, const GammaTable& gamma) {
  if (!buffer_ || dst == nullptr) return -1;
  return convert_to(dst, raw, raw_bytes, options, gamma);
}

int FrameConverter::convert_to(std::uint8_t* out, const std::uint8_t* raw, std::size_t raw_bytes,
                               const ConversionOptions& options, const GammaTable& gamma) {
  if (!formatted_) return -1;
  if (raw == nullptr ||
      raw_bytes < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_))
    return -1;
  stride_ = dib_stride(static_cast<std::size_t>(width_), bit_count_);
  const BayerSource src{raw, width_, height_, options.bUpDown != 0};
  const GammaTable* table = options.gammaEnabled != 0 ? &gamma : nullptr;
  const bool cheap = options.bClearView == 0;
  const int band_rows = min_band_rows(width_, cheap);

  if (options.bRawDataShow != 0) {
    auto rows = [&](int begin, int end) { convert_raw_rows(src, table, out, begin, end); };
    pool_.run(height_, band_rows, rows);
  } else {
    const bool clear = options.bClearView != 0;
    // Image rows 0 and 1 end up as copies of row 2 (with two rows only, the quick demosaic
    // repeats row 1 and the edge-directed one keeps both), so they are copied, not computed.
    const int first = height_ >= 3 ? 2 : (clear ? 0 : 1);
    auto rows = [&](int begin, int end) {
      // A band keeps its three green rows in plane rows begin .. begin + 2: it holds at least four
      // rows or is the only band, so no two bands share them.
      std::uint8_t* ring = clear ? green_plane_.get() + static_cast<std::size_t>(begin) * width_ : nullptr;
      convert_demosaic_rows(src, options, table, ring, out, first + begin, first + end);
    };
    pool_.run(height_ - first, band_rows, rows);
    const std::uint8_t* source_row = out + static_cast<std::size_t>(height_ - 1 - first) * stride_;
    for (int k = 0; k < first; ++k)
      std::memcpy(out + static_cast<std::size_t>(height_ - 1 - k) * stride_, source_row, stride_);
  }
  return static_cast<int>(image_size());
}

// Stored row r holds raw row r: the mosaic shown as grey, first raw row at the bottom.
void FrameConverter::convert_raw_rows(const BayerSource& src, const GammaTable* gamma,
                                      std::uint8_t* out, int begin, int end) {
  const std::size_t w = static_cast<std::size_t>(width_);
  const std::size_t pixel_bytes = bit_count_ == 24 ? 3 * w : w;
  for (int r = begin; r < end; ++r) {
    std::uint8_t* dst = out + static_cast<std::size_t>(r) * stride_;
    if (gamma)
      apply_gamma(src.row(r), dst, w, *gamma);
    else
      std::memcpy(dst, src.row(r), w);
    if (bit_count_ == 24) grey_to_triples(dst, width_);
    std::memset(dst + pixel_bytes, 0, stride_ - pixel_bytes);
  }
}

// Image row k is stored bottom-up, at row H - 1 - k. The edge-directed demosaic makes its green
// rows just ahead of the picture rows that need them, into `green_ring` (three rows of W bytes),
// so both passes run while the rows are in cache. Gamma is applied to each row as it is written
// (by the kernels themselves), before a grey row is widened to triples.
void FrameConverter::convert_demosaic_rows(const BayerSource& src, const ConversionOptions& o,
                                           const GammaTable* gamma, std::uint8_t* green_ring,
                                           std::uint8_t* out, int begin, int end) {
  const std::size_t w = static_cast<std::size_t>(width_);
  const bool grey = bit_count_ == 8 || o.bBW != 0;
  const RowFormat format = grey ? RowFormat::Grey : RowFormat::Bgr;
  const std::size_t pixel_bytes = bit_count_ == 24 ? 3 * w : w;
  const auto green = [&](int y) { return green_ring + static_cast<std::size_t>(y % 3) * w; };
  int next_green = std::max(0, begin - 1);
  for (int k = begin; k < end; ++k) {
    std::uint8_t* dst = out + static_cast<std::size_t>(height_ - 1 - k) * stride_;
    if (green_ring != nullptr) {
      for (const int last = std::min(height_ - 1, k + 1); next_green <= last; ++next_green)
        clear_view_green_row(src, next_green, green(next_green));
      const std::uint8_t* g0 = green(k);
      clear_view_row(src, k > 0 ? green(k - 1) : g0, g0, k + 1 < height_ ? green(k + 1) : g0, k,
                     format, gamma ? gamma->data() : nullptr, dst);
    } else {
      const bool k_even = (k % 2 == 0);
      quick_demosaic_row(src.row(k_even ? k : k - 1), src.row(k_even ? k - 1 : k), width_, format,
                         gamma ? gamma->data() : nullptr, dst);
    }
    if (grey && bit_count_ == 24) grey_to_triples(dst, width_);
    std::memset(dst + pixel_bytes, 0, stride_ - pixel_bytes);
  }
}

int FrameConverter::draw() {
  if (!info_ || !buffer_ || !formatted_ || !draw_hook_) return 0;
  draw_hook_(current_picture());
  return 1;
}

void FrameConverter::release() {
  formatted_ = false;
  info_.reset();
  buffer_.reset();
  green_plane_.reset();
}

Picture FrameConverter::current_picture() const {
  return Picture{buffer_.get(), image_size(), *info_, width_, height_, bit_count_, stride_};
}

}  // namespace kelm
