/*
 * Walks the DIB one row at a time using the padded stride. Dark pixels are set to zero in place
 * and all the others are counted. A null picture or a non-positive size returns 0 and leaves the
 * picture untouched.
 */
#include "orvix/panel/noise_scan.h"

#include <cstddef>

namespace orvix::panel {

int ScanNoise(std::uint8_t* picture, int width, int height, int bitsPerPixel, int threshold) {
  if (!picture || width <= 0 || height <= 0) return 0;
  const int stride = DibStride(width, bitsPerPixel);
  int count = 0;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture + static_cast<std::ptrdiff_t>(y) * stride;
    // Any depth other than 8 is read as three bytes per pixel. For example, width 5 at 24 bits
    // gives a stride of (15 + 3) / 4 * 4 = 16.
    if (bitsPerPixel == 8) {
      for (int x = 0; x < width; ++x) {
        if (row[x] <= threshold) row[x] = 0;
        else ++count;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = row + 3 * x;
        if (p[0] <= threshold && p[1] <= threshold && p[2] <= threshold) p[0] = p[1] = p[2] = 0;
        else ++count;
      }
    }
  }
  return count;
}

}  // namespace orvix::panel
