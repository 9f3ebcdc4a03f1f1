// A way to reach simulated cameras for the transport suite: makes DeviceSessions whose backends
// see only this rig's cameras, and inspects and disturbs the device model behind them. A rig
// serves at least two cameras (indices 0 and 1 of its transports).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "device_session.h"

namespace kelm::test {

enum class RigFault { Timeout, Drop, Truncate, Oversize };

class TransportRig {
 public:
  TransportRig() = default;
  TransportRig(const TransportRig&) = delete;
  TransportRig& operator=(const TransportRig&) = delete;
  virtual ~TransportRig() = default;

  virtual std::unique_ptr<DeviceSession> make_transport() = 0;

  virtual std::string serial(int camera) = 0;
  // OUT transfers (command packets) the camera took since recording was switched on.
  virtual void record(int camera, bool on) = 0;
  virtual std::vector<std::vector<std::uint8_t>> recorded(int camera) = 0;
  virtual void inject_fault(int camera, RigFault kind, int exchanges) = 0;
  virtual void trigger_card(int camera) = 0;
  virtual int focus_position(int camera) = 0;
  virtual int led_level(int camera) = 0;
  virtual std::uint16_t register_value(int camera, std::uint8_t reg) = 0;
  virtual void unplug(int camera) = 0;
  virtual void replug(int camera) = 0;
};

struct RigParam {
  std::string name;
  std::function<std::unique_ptr<TransportRig>()> make;
};

inline std::ostream& operator<<(std::ostream& o, const RigParam& p) { return o << p.name; }

}  // namespace kelm::test
