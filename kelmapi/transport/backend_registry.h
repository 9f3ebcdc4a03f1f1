// The backends a camera object searches when the caller names none.
#pragma once

#include <memory>
#include <vector>

#include "device_backend.h"

namespace kelm {

using BackendList = std::vector<std::unique_ptr<DeviceBackend>>;

// Real cameras through libusb (when built and usable), then the simulated cameras of
// simwire::default_device_dir(), read at each call.
BackendList default_backends();

}  // namespace kelm
