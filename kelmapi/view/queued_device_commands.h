// Focus and light commands asked for while a view streams: held until the fetch thread is about
// to send its next frame command, then sent just before it, between two transfers. A second
// request of a kind while one is pending is dropped.
//
// Threads: queue_* on the caller's thread (or a frame callback), send_pending on the fetch thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "device_commands.h"
#include "kelmapi.h"

namespace kelm {

class DeviceSession;

class QueuedDeviceCommands {
 public:
  // Always 0. Held to the device's range as a direct command is (device_commands.h).
  KelmStatus queue_focus(std::int32_t steps, std::int32_t direction);
  KelmStatus queue_light(std::int32_t level);

  // Sends what is pending (focus first) and clears it. True when a command was sent, whatever
  // the device answered: the scene may have changed.
  bool send_pending(DeviceSession& link);

 private:
  std::mutex mutex_;  // a leaf lock: nothing is called while it is held
  bool focus_pending_ = false;
  FocusCommand focus_;
  bool light_pending_ = false;
  std::uint16_t level_ = 0;
};

}  // namespace kelm
