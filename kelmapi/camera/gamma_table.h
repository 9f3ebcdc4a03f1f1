// The output lookup table that gamma correction applies to every converted byte.
#pragma once

#include <array>
#include <cstdint>

namespace kelm {

using GammaTable = std::array<std::uint8_t, 256>;

// Entry k = trunc(255 * ((k + 1) / 256)^gamma + 0.5), clamped to 0..255; gamma <= 0 (or NaN)
// counts as 1.0.
GammaTable build_gamma_table(float gamma);

}  // namespace kelm
