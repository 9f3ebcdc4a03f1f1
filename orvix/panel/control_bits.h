// The panel's bits of the capture record's Control byte: light source in bits 7..5,
// sensitivity in bits 2..1, the lens switch in bit 0; the panel and the special settings dialog
// compose them alike. Bits 4..3 (scale mode) belong to the library. A value outside 0..2 leaves
// its bits as they are.
#pragma once

#include <cstdint>

namespace orvix::panel {

inline constexpr std::uint8_t kLensBit = 0x01;
inline constexpr std::uint8_t kLightBits = 0xE0;
inline constexpr std::uint8_t kSensitivityBits = 0x06;

constexpr std::uint8_t WithLens(std::uint8_t control, bool on) {
  return static_cast<std::uint8_t>(on ? control | kLensBit : control & ~kLensBit);
}

// 0 -> 0x80 (UV), 1 -> 0x40 (IR), 2 -> 0x20 (VB).
constexpr std::uint8_t WithLightSource(std::uint8_t control, int light) {
  if (light < 0 || light > 2) return control;
  return static_cast<std::uint8_t>((control & ~kLightBits) | (0x80 >> light));
}

// 0 -> none (low), 1 -> bit 1 (middle), 2 -> bit 2 (high).
constexpr std::uint8_t WithSensitivity(std::uint8_t control, int sensitivity) {
  if (sensitivity < 0 || sensitivity > 2) return control;
  const std::uint8_t bits = sensitivity == 0 ? 0 : static_cast<std::uint8_t>(1 << sensitivity);
  return static_cast<std::uint8_t>((control & ~kSensitivityBits) | bits);
}

}  // namespace orvix::panel
