/*
 * Fills the gamma lookup table with one pass over the 256 byte values.
 */
#include "gamma_table.h"

#include <cmath>

namespace kelm {

GammaTable build_gamma_table(float gamma) {
  const long double g = gamma > 0.0f ? static_cast<long double>(gamma) : 1.0L;
  GammaTable table{};
  for (int k = 0; k < 256; ++k) {
    long double x = std::pow((k + 1) * 0.00390625L, g) * 255.0L + 0.5L;
    // The top entry overshoots and is clamped: with gamma 1, k 255 gives 255.5, stored as 255.
    if (x > 255.0L) x = 255.0L;
    if (x < 0.0L) x = 0.0L;
    table[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(x);
  }
  return table;
}

}  // namespace kelm
