// The device bits of the capture record's Control byte that the special settings set. Bits 4..3
// are the library's scale mode and are never touched here.
#pragma once

#include <cstdint>

namespace orvix::shell {

inline constexpr std::uint8_t kLensBit = 0x01;
inline constexpr std::uint8_t kSensitivityBits = 0x06;  // 2..1: 00 low, 01 middle, 10 high
inline constexpr std::uint8_t kLightSourceBits = 0xE0;  // 7..5: 100 UV, 010 IR, 001 VB

constexpr std::uint8_t WithLens(std::uint8_t control, bool on) {
  return static_cast<std::uint8_t>(on ? control | kLensBit : control & ~kLensBit);
}

// source 0 UV, 1 IR, 2 VB; anything else (no selection) changes nothing.
constexpr std::uint8_t WithLightSource(std::uint8_t control, int source) {
  if (source < 0 || source > 2) return control;
  return static_cast<std::uint8_t>((control & ~kLightSourceBits) | (0x80 >> source));
}

// level 0 low, 1 middle, 2 high; anything else changes nothing.
constexpr std::uint8_t WithSensitivity(std::uint8_t control, int level) {
  if (level < 0 || level > 2) return control;
  return static_cast<std::uint8_t>((control & ~kSensitivityBits) | (level << 1));
}

}  // namespace orvix::shell
