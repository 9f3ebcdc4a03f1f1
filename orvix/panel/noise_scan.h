// The live noise (hot-pixel) scan: blacks out every pixel at or below the threshold, in place,
// and counts the others. One pass, no allocation; any thread.
#pragma once

#include <cstdint>

namespace orvix::panel {

// `picture`: a bottom-up DIB pixel array of width x height at 8 or 24 bits per pixel, rows
// padded to 4 bytes. A 24-bit pixel is dark when all three bytes are <= threshold.
int ScanNoise(std::uint8_t* picture, int width, int height, int bitsPerPixel, int threshold);

// Bytes per row of such an array.
constexpr int DibStride(int width, int bitsPerPixel) { return (width * bitsPerPixel / 8 + 3) / 4 * 4; }

}  // namespace orvix::panel
