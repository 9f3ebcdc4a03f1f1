// The output lookup table applied to every picture byte while gamma is on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelm {

using GammaTable = std::array<std::uint8_t, 256>;

// Entry k = trunc(clamp(((k + 1) / 256)^gamma * 255 + 0.5, 0, 255)), in extended precision, so
// entry 255 is always 255. A gamma that is not greater than 0 (or not a number) counts as 1.0.
GammaTable build_gamma_table(float gamma);

// out[i] = table[in[i]] for i < n (in == out allowed, no other overlap), vectorised and
// dispatched to the CPU's best instruction set. Meant for one picture row as it is written, while
// it is still in the L1 cache.
void apply_gamma(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const GammaTable& table);

}  // namespace kelm
