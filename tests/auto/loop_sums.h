// Window sums of a picture whose channels have the given means, for the loop-step tests.
#pragma once

#include <cstdint>

#include "kelmapi.h"
#include "pixel_window.h"

namespace kelm::autotest {

inline ChannelSums sums_of(unsigned blue, unsigned green, unsigned red, std::uint64_t pixels = 1000) {
  return {blue * pixels, green * pixels, red * pixels, pixels};
}

// A request as the view holds it: Exposure in device units (the caller's value plus 20).
inline CapInfo request_with(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                            std::int32_t device_exposure) {
  CapInfo info{};
  info.Width = 640;
  info.Height = 480;
  info.Gain[0] = red;
  info.Gain[1] = green;
  info.Gain[2] = blue;
  info.Exposure = device_exposure;
  return info;
}

}  // namespace kelm::autotest
