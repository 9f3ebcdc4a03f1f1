// Row kernels of the two demosaics, vectorised with Highway and dispatched at run time to the
// best instruction set of the CPU. Each call produces one finished picture row, including the
// right-hand edge fill, so rows can be made in any order and on any thread.
#pragma once

#include <cstdint>

#include "bayer_source.h"

namespace kelm {

// What a kernel writes per pixel: blue, green, red bytes, or the grey value of that pixel.
enum class RowFormat { Bgr, Grey };

// The grey of a demosaiced pixel; red does not enter.
inline std::uint8_t grey_of(int blue, int green) {
  return static_cast<std::uint8_t>((7 * blue + 3 * green) / 10);
}

// Quick demosaic of image row k >= 1 from the 2x2 windows over raw rows k - 1 and k: `even_row`
// is whichever of the two has the even index. Pixel x uses columns x and x + 1; columns W - 2 and
// W - 1 repeat column W - 3 (for W == 2, column 1 repeats column 0). width >= 2. With a gamma
// table (256 entries; null for none) every byte written is mapped through it, on CPUs with a byte
// permute before the store.
void quick_demosaic_row(const std::uint8_t* even_row, const std::uint8_t* odd_row, int width,
                        RowFormat format, const std::uint8_t* gamma, std::uint8_t* dst);

// Green plane row y of the edge-directed demosaic (all W values, border rule included).
void clear_view_green_row(const BayerSource& src, int y, std::uint8_t* green_row);

// Picture row for image row y of the edge-directed demosaic, from the samples and the finished
// green rows y - 1, y and y + 1 (only the middle one is read outside the interior rows, so the
// others may repeat it at the top and bottom); columns W - 2 and W - 1 repeat column W - 3 when
// W >= 3. With a gamma table (256 entries; null for none) every byte written is mapped through
// it, on CPUs with a byte permute before the store.
void clear_view_row(const BayerSource& src, const std::uint8_t* green_above,
                    const std::uint8_t* green, const std::uint8_t* green_below, int y,
                    RowFormat format, const std::uint8_t* gamma, std::uint8_t* dst);

}  // namespace kelm
