// Cameras on the USB bus through libusb-1.0: lists the devices the user named that carry a bulk
// endpoint pair, and opens one by claiming that interface.
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "backends.h"
#include "libusb_handles.h"
#include "libusb_link.h"
#include "libusb_status.h"
#include "trace.h"
#include "usb_ids.h"

namespace kelm {
namespace usb {
namespace {

// USB 2.0 allows seven tiers of hubs below the root.
constexpr int kMaxPortDepth = 7;

struct Found {
  libusb_device* device = nullptr;  // borrowed from the device list
  DeviceCandidate candidate;
  Endpoints endpoints;
  int bus = 0;
  std::vector<std::uint8_t> ports;
};

// The first interface setting with both a bulk OUT and a bulk IN endpoint.
std::optional<Endpoints> find_bulk_pair(libusb_device* dev) {
  libusb_config_descriptor* raw = nullptr;
  if (libusb_get_active_config_descriptor(dev, &raw) != LIBUSB_SUCCESS &&
      libusb_get_config_descriptor(dev, 0, &raw) != LIBUSB_SUCCESS) {
    return std::nullopt;
  }
  ConfigDescriptor config(raw);
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& iface = config->interface[i];
    for (int a = 0; a < iface.num_altsetting; ++a) {
      const libusb_interface_descriptor& alt = iface.altsetting[a];
      Endpoints e;
      e.interface_number = alt.bInterfaceNumber;
      for (int k = 0; k < alt.bNumEndpoints; ++k) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[k];
        if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
        if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN) {
          if (!e.in) e.in = ep.bEndpointAddress;
        } else if (!e.out) {
          e.out = ep.bEndpointAddress;
        }
      }
      if (e.in && e.out) return e;
    }
  }
  return std::nullopt;
}

class LibusbBackend final : public DeviceBackend {
 public:
  explicit LibusbBackend(Context context) : context_(std::move(context)) {}

  std::vector<DeviceCandidate> enumerate() override {
    DeviceList list;
    std::vector<Found> found = scan(&list);
    std::vector<DeviceCandidate> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.candidate));
    return out;
  }

  // libusb opens and claims without waiting for the device, so the limits are not needed: a
  // frozen camera shows only in the transfers, which carry their own deadlines.
  std::unique_ptr<DeviceLink> open(const DeviceCandidate& which, const OpenLimits&,
                                   std::string* why) override {
    DeviceList list;
    std::vector<Found> found = scan(&list);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Found& f) { return f.candidate.identity == which.identity; });
    if (it == found.end()) return fail(which, LIBUSB_ERROR_NO_DEVICE, "find", why);

    libusb_device_handle* raw = nullptr;
    int r = libusb_open(it->device, &raw);
    if (r != LIBUSB_SUCCESS) return fail(which, r, "libusb_open", why);
    DeviceHandle handle(raw);
    // A kernel driver bound to the interface is set aside while we hold it (Linux only; other
    // platforms answer NOT_SUPPORTED, which is no obstacle).
    libusb_set_auto_detach_kernel_driver(handle.get(), 1);
    r = libusb_claim_interface(handle.get(), it->endpoints.interface_number);
    if (r != LIBUSB_SUCCESS) return fail(which, r, "claim interface", why);
    KELM_TRACE("usb: opened %s (interface %d, OUT 0x%02x, IN 0x%02x)",
               which.description.c_str(), it->endpoints.interface_number, it->endpoints.out,
               it->endpoints.in);
    return std::make_unique<LibusbLink>(context_, std::move(handle), it->endpoints,
                                        which.identity);
  }

 private:
  std::unique_ptr<DeviceLink> fail(const DeviceCandidate& which, int error, const char* step,
                                   std::string* why) {
    std::string reason = open_failure_reason(error);
    KELM_TRACE("usb: %s: %s failed (%s): %s", which.description.c_str(), step,
               libusb_error_name(error), reason.c_str());
    if (why) *why = reason;
    return nullptr;
  }

  // The named devices with a bulk pair, ordered by bus and port path. *list keeps the device
  // pointers valid.
  std::vector<Found> scan(DeviceList* list) {
    std::vector<Found> found;
    libusb_device** raw = nullptr;
    ssize_t n = libusb_get_device_list(context_.get(), &raw);
    if (n < 0) {
      KELM_TRACE("usb: listing devices failed: %s", libusb_error_name(static_cast<int>(n)));
      return found;
    }
    list->reset(raw);
    const std::vector<UsbId> ids = configured_usb_ids();
    if (ids.empty()) return found;  // nothing named: never take a device on a guess

    for (ssize_t i = 0; i < n; ++i) {
      libusb_device* dev = raw[i];
      libusb_device_descriptor desc{};
      if (libusb_get_device_descriptor(dev, &desc) != LIBUSB_SUCCESS) continue;
      if (!is_named(ids, desc.idVendor, desc.idProduct)) continue;

      Found f;
      f.device = dev;
      f.bus = libusb_get_bus_number(dev);
      std::uint8_t ports[kMaxPortDepth];
      int depth = libusb_get_port_numbers(dev, ports, kMaxPortDepth);
      if (depth > 0) f.ports.assign(ports, ports + depth);
      // Appended piece by piece: GCC 12 takes "text" + std::string&& for overlapping copies
      // (-Wrestrict false positive, GCC bug 105329).
      std::string path;
      for (std::uint8_t p : f.ports) {
        if (!path.empty()) path += '.';
        path += std::to_string(p);
      }
      if (path.empty()) path.append("a").append(std::to_string(libusb_get_device_address(dev)));

      char ids_text[16];
      std::snprintf(ids_text, sizeof ids_text, "%04x:%04x", desc.idVendor, desc.idProduct);
      f.candidate.identity = "usb-" + std::to_string(f.bus) + "-" + path;
      f.candidate.description = std::string("libusb ") + ids_text + " bus " +
                                std::to_string(f.bus) + " port " + path;

      auto endpoints = find_bulk_pair(dev);
      if (!endpoints) {
        KELM_TRACE("usb: %s is named but has no bulk OUT/IN pair; skipped",
                   f.candidate.description.c_str());
        continue;
      }
      f.endpoints = *endpoints;
      found.push_back(std::move(f));
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
      return a.bus != b.bus ? a.bus < b.bus : a.ports < b.ports;
    });
    return found;
  }

  Context context_;
};

}  // namespace
}  // namespace usb

std::unique_ptr<DeviceBackend> make_libusb_backend() {
  int error = 0;
  usb::Context context = usb::make_context(&error);
  if (!context) {
    KELM_TRACE("usb: libusb_init failed (%s): real cameras are not reached",
               libusb_error_name(error));
    return nullptr;
  }
  return std::make_unique<usb::LibusbBackend>(std::move(context));
}

}  // namespace kelm
