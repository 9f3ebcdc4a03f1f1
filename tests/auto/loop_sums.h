// Window sums of a picture whose channels have the given means, for the loop-step tests.
#pragma once

#include <cstdint>

#include "auto_frame.h"
#include "pixel_window.h"

namespace kelm::autotest {

inline ChannelSums sums_of(unsigned blue, unsigned green, unsigned red, std::uint64_t pixels = 1000) {
  return {blue * pixels, green * pixels, red * pixels, pixels};
}

// The loops steer the caller's scale; these tables keep the device's units the view's request
// holds (the caller's value plus 20), where the loops' limits are round numbers.
inline AutoSettings request_with(std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                 std::int32_t device_exposure) {
  AutoSettings s;
  s.gain[0] = red;
  s.gain[1] = green;
  s.gain[2] = blue;
  s.exposure = std::int64_t(device_exposure) - 20;
  return s;
}

inline std::int64_t device_exposure(const AutoSettings& s) { return s.exposure + 20; }

}  // namespace kelm::autotest
