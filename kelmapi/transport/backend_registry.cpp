/*
 * Builds the default backend list: the libusb backend first when it can be made, then the
 * simulated-camera socket backend.
 */
#include "backend_registry.h"

#include "backends.h"
#include "sim_wire.h"

namespace kelm {

BackendList default_backends() {
  BackendList list;
  if (auto usb = make_libusb_backend()) list.push_back(std::move(usb));
  list.push_back(make_socket_backend(simwire::default_device_dir()));
  return list;
}

}  // namespace kelm
