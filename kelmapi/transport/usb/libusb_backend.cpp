#include <libusb.h>

#include "backends.h"

namespace kelm {

std::unique_ptr<DeviceBackend> make_libusb_backend() { return nullptr; }

}  // namespace kelm
