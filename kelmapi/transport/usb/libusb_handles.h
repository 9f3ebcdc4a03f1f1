// Small owners for libusb's resources, so that every exit path releases them in the right order.
#pragma once

#include <libusb.h>

#include <memory>

namespace kelm::usb {

// Shared by the backend and every link it opened: a link may outlive the backend object.
using Context = std::shared_ptr<libusb_context>;

// Null (and *error set) when libusb cannot be initialised.
inline Context make_context(int* error) {
  libusb_context* raw = nullptr;
  *error = libusb_init(&raw);
  if (*error != LIBUSB_SUCCESS) return nullptr;
  return Context(raw, [](libusb_context* c) { libusb_exit(c); });
}

struct DeviceListDeleter {
  void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*[], DeviceListDeleter>;

struct ConfigDeleter {
  void operator()(libusb_config_descriptor* c) const { libusb_free_config_descriptor(c); }
};
using ConfigDescriptor = std::unique_ptr<libusb_config_descriptor, ConfigDeleter>;

struct HandleDeleter {
  void operator()(libusb_device_handle* h) const { libusb_close(h); }
};
using DeviceHandle = std::unique_ptr<libusb_device_handle, HandleDeleter>;

struct TransferDeleter {
  void operator()(libusb_transfer* t) const { libusb_free_transfer(t); }
};
using Transfer = std::unique_ptr<libusb_transfer, TransferDeleter>;

// The claimed interface: the exclusive part of an open (usbfs lets many open a device, only one
// claim an interface). Released before the handle closes.
class ClaimedInterface {
 public:
  ClaimedInterface(libusb_device_handle& handle, int number) : handle_(handle), number_(number) {}
  ~ClaimedInterface() { libusb_release_interface(&handle_, number_); }
  ClaimedInterface(const ClaimedInterface&) = delete;
  ClaimedInterface& operator=(const ClaimedInterface&) = delete;

 private:
  libusb_device_handle& handle_;
  int number_;
};

}  // namespace kelm::usb
