// The capture record and the view placement as the rest of the viewer sees them: the same fields
// in the same order as the library's records, which only the session converts to.
#pragma once

#include <cstdint>

namespace orvix {

struct CaptureRecord {
  std::uint8_t* Buffer = nullptr;  // the caller's raw buffer, at least Width x Height bytes
  std::int32_t Height = 0;
  std::int32_t Width = 0;
  std::int32_t OffsetH = 0;
  std::int32_t OffsetV = 0;
  std::int32_t Exposure = 0;
  std::uint8_t Gain[3] = {0, 0, 0};  // red, green, blue
  std::uint8_t Control = 0;
};

struct ViewPlacement {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

// What the white-balance loop reports when it ends.
struct WhiteBalanceResult {
  int red = 0;
  int green = 0;
  int blue = 0;
  int exposure = 0;
};

// Bits 0-7 red, 8-15 green, 16-23 blue, 24-31 half the exposure.
constexpr WhiteBalanceResult unpackWhiteBalance(std::uint32_t packed) {
  return {int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF),
          int((packed >> 24) & 0xFF) * 2};
}

}  // namespace orvix
