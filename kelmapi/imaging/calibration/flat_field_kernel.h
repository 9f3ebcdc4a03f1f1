// The flat-field correction's inner loop, vectorised for the best instruction set the machine
// has (chosen at run time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

// raw[i] = clamp(raw[i] + offsets[i], 0, 255) for i < n.
void add_offsets_saturated(const std::int8_t* offsets, std::uint8_t* raw, std::size_t n);

}  // namespace kelm
