/*
 * Holds at most one focus and one light command behind a mutex until the fetch thread drains them.
 * The commands are then sent outside the lock, focus before light.
 */
#include "queued_device_commands.h"

#include "device_session.h"

namespace kelm {

KelmStatus QueuedDeviceCommands::queue_focus(std::int32_t steps, std::int32_t direction) {
  std::lock_guard guard(mutex_);
  if (focus_pending_) return KELM_OK;
  focus_ = focus_command(steps, direction);
  focus_pending_ = true;
  return KELM_OK;
}

KelmStatus QueuedDeviceCommands::queue_light(std::int32_t level) {
  std::lock_guard guard(mutex_);
  if (light_pending_) return KELM_OK;
  level_ = light_level(level);
  light_pending_ = true;
  return KELM_OK;
}

bool QueuedDeviceCommands::send_pending(DeviceSession& link) {
  bool focus = false, light = false;
  FocusCommand move;
  std::uint16_t level = 0;
  {
    std::lock_guard guard(mutex_);
    // Each swap reads and clears a pending flag in one step, so a command queued after this lock
    // waits for the next fetch.
    std::swap(focus, focus_pending_);
    std::swap(light, light_pending_);
    move = focus_;
    level = level_;
  }
  if (focus) link.send_focus(move);
  if (light) link.send_light(level);
  return focus || light;
}

}  // namespace kelm
