// Constructors of the two device backends. DeviceSession asks them in this order: real cameras
// first, then simulated ones.
#pragma once

#include <memory>
#include <string>

#include "device_backend.h"

namespace kelm {

// Cameras on the USB bus whose vendor:product ids the user named (KELM_USB_IDS, the config
// files). Null when libusb cannot be initialised (no USB subsystem): then only simulated cameras
// are reached.
std::unique_ptr<DeviceBackend> make_libusb_backend();

// Simulated cameras: the sockets usbscan<i> in `dir` (default: simwire::default_device_dir()).
std::unique_ptr<DeviceBackend> make_socket_backend(const std::string& dir);

}  // namespace kelm
