// A calibration reference as loaded from disk: an 8-bit raw mosaic saved as a BMP by the raw
// capture (stored row k is raw row k, so pixel byte k * stride + x lines up with raw sample
// (k, x), Bayer phase RGGB). Every file is untrusted: the parser checks each size, offset and
// length against the file and against the others before anything is kept, and a file that
// fails a check yields no image at all.
//
// Thread-safety: a loaded image is immutable and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelm {

struct CalibrationImage {
  std::int32_t width = 0;
  std::int32_t height = 0;             // as stored: positive, rows in file order = raw rows
  std::uint32_t stride = 0;            // bytes per stored row, a multiple of 4
  std::vector<std::uint8_t> info;      // BITMAPINFOHEADER and palette, as read (bfOffBits - 14)
  std::uint32_t image_size = 0;        // biSizeImage, or stride * height when that is 0
  std::uint32_t palette_offset = 0;    // into `info`, right after the header
  std::uint32_t colour_count = 0;      // biClrUsed, or 256 when that is 0
  std::vector<std::uint8_t> pixels;    // image_size bytes, as stored

  const std::uint8_t* row(int k) const { return pixels.data() + std::size_t(k) * stride; }
  bool matches(int frame_width, int frame_height) const {
    return width == frame_width && height == frame_height;
  }
};

// Larger than any raw mosaic the library can capture (the converter's 27 MiB picture at 24 bits
// holds at most 9 MiB of samples); anything bigger is not one of our references.
inline constexpr std::size_t kMaxReferenceFileBytes = 32u << 20;

struct CalibrationLoad {
  std::unique_ptr<CalibrationImage> image;  // null on failure
  const char* error = nullptr;              // why, for the trace; null on success
};

// Parses the bytes of a whole file.
CalibrationLoad parse_calibration_bmp(std::span<const std::uint8_t> file);

// Opens (an existing regular file, read only), reads and parses `path`.
CalibrationLoad load_calibration_bmp(const char* path);

}  // namespace kelm
