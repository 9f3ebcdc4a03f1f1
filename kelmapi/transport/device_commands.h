// The focus and light commands as the device takes them: the one place their arguments are held
// to the device's range and the direction becomes a motor code. Direct commands, queued ones and
// the automatic focus search all go through these.
#pragma once

#include <cstdint>

#include "camera_protocol.h"

namespace kelm {

struct FocusCommand {
  std::uint8_t motor = proto::kMotorForward;  // request byte 36
  std::uint16_t steps = 1;
};

// steps: its low 16 bits, 0 -> 1, above kMaxFocusSteps -> kMaxFocusSteps; direction non-zero
// turns the motor backward.
inline FocusCommand focus_command(std::int32_t steps, std::int32_t direction) {
  std::uint16_t count = static_cast<std::uint16_t>(steps);
  if (count == 0) count = 1;
  if (count > proto::kMaxFocusSteps) count = proto::kMaxFocusSteps;
  return {direction != 0 ? proto::kMotorBackward : proto::kMotorForward, count};
}

// level: its low 16 bits, above kMaxLightLevel -> kMaxLightLevel.
inline std::uint16_t light_level(std::int32_t level) {
  std::uint16_t value = static_cast<std::uint16_t>(level);
  if (value > proto::kMaxLightLevel) value = proto::kMaxLightLevel;
  return value;
}

}  // namespace kelm
