// Baseline JPEG/JFIF files of the library's pictures through libjpeg-turbo's classic API.
#pragma once

#include <cstdint>

namespace kelm {

enum class JpegResult {
  Written,
  NoPicture,     // no pixels, or a zero width or height
  CannotOpen,    // the file could not be created ("JpegFile :\nCan't open %s\n" was shown)
  EncoderError,  // libjpeg reported an error (no file made) or the target refused the data (the
                 // file was removed)
};

// Writes a bottom-up DIB picture (24-bit BGR or 8-bit grey, rows `stride` bytes apart) as a
// JPEG with the top row first, 3 components (RGB input) or 1 (grey), at `quality` (clamped to
// 1..100 by libjpeg). The picture is not modified.
JpegResult write_jpeg_file(const char* path, const std::uint8_t* pixels, int width, int height,
                           int bits, int stride, int quality);

}  // namespace kelm
