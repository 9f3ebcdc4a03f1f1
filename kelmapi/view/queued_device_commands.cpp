#include "queued_device_commands.h"

#include "camera_protocol.h"
#include "device_session.h"

namespace kelm {

namespace P = proto;

KelmStatus QueuedDeviceCommands::queue_focus(std::int32_t steps, std::int32_t direction) {
  std::lock_guard guard(mutex_);
  if (focus_pending_) return KELM_OK;
  std::uint16_t count = static_cast<std::uint16_t>(steps);
  if (count == 0) count = 1;
  if (count > P::kMaxFocusSteps) count = P::kMaxFocusSteps;
  steps_ = count;
  motor_ = direction != 0 ? P::kMotorBackward : P::kMotorForward;
  focus_pending_ = true;
  return KELM_OK;
}

KelmStatus QueuedDeviceCommands::queue_light(std::int32_t level) {
  std::lock_guard guard(mutex_);
  if (light_pending_) return KELM_OK;
  std::uint16_t value = static_cast<std::uint16_t>(level);
  if (value > P::kMaxLightLevel) value = P::kMaxLightLevel;
  level_ = value;
  light_pending_ = true;
  return KELM_OK;
}

bool QueuedDeviceCommands::send_pending(DeviceSession& link) {
  bool focus = false, light = false;
  std::uint8_t motor = 0;
  std::uint16_t steps = 0, level = 0;
  {
    std::lock_guard guard(mutex_);
    std::swap(focus, focus_pending_);
    std::swap(light, light_pending_);
    motor = motor_;
    steps = steps_;
    level = level_;
  }
  if (focus) link.register_command(P::kCmdFocus, motor, &steps, false);
  if (light) link.register_command(P::kCmdLight, P::kLightRegister, &level, false);
  return focus || light;
}

}  // namespace kelm
