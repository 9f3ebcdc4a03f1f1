// One-byte wire form of a signed colour offset: bit 7 the sign, bits 0-6 half the magnitude.
#pragma once

#include <cstdint>

namespace kelm {

inline std::uint8_t encode_colour_offset(std::int32_t v) {
  // Magnitude in 64 bits: |INT32_MIN| does not fit in 32.
  const std::int64_t magnitude = v < 0 ? -std::int64_t(v) : std::int64_t(v);
  const auto half = static_cast<std::uint8_t>((magnitude >> 1) & 0x7F);
  return v < 0 ? static_cast<std::uint8_t>(0x80 | half) : half;
}

}  // namespace kelm
