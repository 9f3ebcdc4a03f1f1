/*
 * Builds an emulated USB bus for libusb with umockdev. Devices are added as sysfs and udev text
 * records with raw descriptors, and EmulatedCamera attaches an ioctl handler to one device node
 * that plays the kernel's usbfs interface. Submitted URBs are routed by type and endpoint into a
 * sim::DeviceModel: string descriptor requests on control, bulk OUT to bulk_out, and bulk IN
 * queued in waiting_in_ until the model has data. Finished URBs wait in done_ until the same
 * client reaps them. One mutex guards the queues, the claim owner and the gone flag, since ioctls
 * arrive on umockdev's worker thread while tests call unplug and the counters.
 */
#include "usb_testbed.h"

#include <sys/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kelm::usbtest {
namespace {

// What a current kernel's usbfs offers; scatter-gather lets libusb send any bulk transfer as one
// URB, as it does on real machines.
constexpr std::uint32_t kCapabilities = USBDEVFS_CAP_BULK_SCATTER_GATHER |
                                        USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                        USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                        USBDEVFS_CAP_ZERO_PACKET;

// Two lowercase hex digits per byte, e.g. {0x12, 0x01} gives "1201", the form the H: descriptors
// line takes.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  char two[3];
  for (auto b : bytes) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

// Low byte first, e.g. 0x1234 gives 0x34 then 0x12, as USB descriptors store multi-byte fields.
void append_le16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(std::uint8_t(x));
  v.push_back(std::uint8_t(x >> 8));
}

// On failure, the umockdev error text is copied into a runtime_error and the GError is freed
// first.
void add_from_string(UMockdevTestbed* bed, const std::string& text) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(bed, text.c_str(), &error)) {
    std::string msg = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev: " + msg);
  }
}

// Lines are P for the sysfs path, N for the device node, E for udev properties, A for sysfs
// attributes and H for the descriptors. Bus 1, address 5 gives node "bus/usb/001/005". BUSNUM and
// DEVNUM are the zero-padded three digits cut from node at offsets 8 and 12.
std::string device_text(const std::string& syspath, int bus, int address, std::uint16_t vendor,
                        std::uint16_t product, const std::vector<std::uint8_t>& descriptors) {
  char node[32], ids[64];
  std::snprintf(node, sizeof node, "bus/usb/%03d/%03d", bus, address);
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\nA: idProduct=%04x\n", vendor, product);
  return "P: " + syspath + "\nN: " + node + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n" +
         "E: DEVNAME=/dev/" + node + "\nE: BUSNUM=" + std::string(node + 8, 3) +
         "\nE: DEVNUM=" + std::string(node + 12, 3) + "\n" + ids +
         "A: busnum=" + std::to_string(bus) + "\nA: devnum=" + std::to_string(address) +
         "\nA: bConfigurationValue=1\nA: speed=480\nH: descriptors=" + hex(descriptors) + "\n";
}

}  // namespace

// An 18-byte USB 2.0 device descriptor with class defined per interface and a 64-byte control
// endpoint. Then one configuration with one interface, holding either a bulk OUT/IN pair at
// 0x01/0x81, the endpoints submit() routes on, or a lone interrupt IN.
std::vector<std::uint8_t> descriptors_for(const DeviceShape& shape) {
  std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
  append_le16(d, shape.vendor);
  append_le16(d, shape.product);
  d.insert(d.end(), {0x00, 0x01, 1, 2, 3, 1});  // bcdDevice, manufacturer/product/serial, 1 config
  const std::uint8_t endpoints = shape.bulk_pair ? 2 : 1;
  // wTotalLength counts the configuration, interface and endpoint descriptors: 9 + 9 + 7 * 2 = 32
  // with the pair, 25 without.
  const std::uint16_t total = 9 + 9 + 7 * endpoints;
  d.insert(d.end(), {9, 2});
  append_le16(d, total);
  // One interface, configuration value 1, no string, bus powered (0x80), 100 mA (50 units of 2
  // mA).
  d.insert(d.end(), {1, 1, 0, 0x80, 50});
  d.insert(d.end(), {9, 4, 0, 0, endpoints, shape.interface_class, 1, 1, 0});
  if (shape.bulk_pair) {
    d.insert(d.end(), {7, 5, 0x01, 0x02, 0x00, 0x02, 0});  // bulk OUT, 512 bytes
    d.insert(d.end(), {7, 5, 0x81, 0x02, 0x00, 0x02, 0});  // bulk IN, 512 bytes
  } else {
    d.insert(d.end(), {7, 5, 0x81, 0x03, 0x08, 0x00, 10});  // interrupt IN
  }
  return d;
}

UsbTestbed::UsbTestbed() : bed_(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() { g_object_unref(bed_); }

// A bus gets its root hub once, at address 1, before any device on it. Later calls for the same
// bus return early.
void UsbTestbed::add_root_hub(int bus) {
  for (int b : hubs_) {
    if (b == bus) return;
  }
  hubs_.push_back(bus);
  std::vector<std::uint8_t> d = {18, 1, 0x00, 0x02, 9, 0, 1, 64, 0x6b, 0x1d, 0x02, 0x00,
                                 0x15, 0x06, 3, 2, 1, 1};
  d.insert(d.end(), {9, 2, 25, 0, 1, 1, 0, 0xe0, 0});
  d.insert(d.end(), {9, 4, 0, 0, 1, 9, 0, 0, 0});
  d.insert(d.end(), {7, 5, 0x81, 0x03, 0x04, 0x00, 12});
  std::string syspath = "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus);
  add_from_string(bed_, device_text(syspath, bus, 1, 0x1d6b, 0x0002, d));
}

// The device's sysfs path is "<bus>-<port_path>" under its bus's root hub. Addresses come from one
// counter shared by all buses, so no two devices get the same node.
std::string UsbTestbed::add_device(int bus, const std::string& port_path,
                                   const DeviceShape& shape) {
  add_root_hub(bus);
  const int address = next_address_++;
  std::string syspath = "/devices/pci0000:00/0000:00:14.0/usb" + std::to_string(bus) + "/" +
                        std::to_string(bus) + "-" + port_path;
  add_from_string(bed_, device_text(syspath, bus, address, shape.vendor, shape.product,
                                    descriptors_for(shape)));
  char node[40];
  std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
  return node;
}

// The device is added first, because node_ names its node. Both signals are connected with this as
// user data before attaching, so the handler is in place before any ioctl can arrive. Attach
// failure throws.
EmulatedCamera::EmulatedCamera(UsbTestbed& bed, int bus, const std::string& port_path,
                               std::uint16_t vendor, std::uint16_t product,
                               const sim::ModelConfig& config)
    : bed_(bed),
      node_(bed.add_device(bus, port_path, DeviceShape{vendor, product})),
      model_(std::make_unique<sim::DeviceModel>(config)),
      handler_(umockdev_ioctl_base_new()) {
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedCamera::on_ioctl), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedCamera::on_vanished), this);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(bed_.get(), node_.c_str(), handler_, &error)) {
    std::string msg = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev attach: " + msg);
  }
}

// Detaching first stops new ioctls from reaching this handler. Only then are queued URBs released
// under the lock.
EmulatedCamera::~EmulatedCamera() {
  umockdev_testbed_detach_ioctl(bed_.get(), node_.c_str(), nullptr);
  g_signal_handlers_disconnect_by_data(handler_, this);
  std::lock_guard lock(mutex_);
  for (auto* q : {&waiting_in_, &waiting_out_, &done_}) {
    for (auto& u : *q) release(u);
    q->clear();
  }
  g_object_unref(handler_);
}

// Every waiting URB moves to done_ with ENODEV, so pending reaps return them. gone_ makes every
// later ioctl other than reaping fail with ENODEV.
void EmulatedCamera::unplug() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  for (auto* q : {&waiting_in_, &waiting_out_}) {
    while (!q->empty()) {
      finish(q->front(), -ENODEV, 0);
      q->pop_front();
    }
  }
  model_->reset_link();
}

// Clears the claim, so a new client may claim the interface; the queues are left as they are.
void EmulatedCamera::replug() {
  std::lock_guard lock(mutex_);
  gone_ = false;
  claimed_by_ = nullptr;
}

int EmulatedCamera::discarded_urbs() const {
  std::lock_guard lock(mutex_);
  return discarded_;
}

int EmulatedCamera::pending_in() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(waiting_in_.size());
}

// Returns TRUE for every request, so umockdev never passes one on; handle() completes each one
// itself.
int EmulatedCamera::on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<EmulatedCamera*>(self)->handle(client);
  return TRUE;
}

// The client closed the node: its claim is dropped, and its URBs in every queue are released and
// removed.
void EmulatedCamera::on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  auto* cam = static_cast<EmulatedCamera*>(self);
  std::lock_guard lock(cam->mutex_);
  if (cam->claimed_by_ == client) cam->claimed_by_ = nullptr;
  for (auto* q : {&cam->waiting_in_, &cam->waiting_out_, &cam->done_}) {
    for (auto it = q->begin(); it != q->end();) {
      if (it->client == client) {
        release(*it);
        it = q->erase(it);
      } else {
        ++it;
      }
    }
  }
}

void EmulatedCamera::release(Urb& u) {
  if (u.buffer) g_object_unref(u.buffer);
  if (u.urb) g_object_unref(u.urb);
  u.buffer = u.urb = nullptr;
}

// Writes the status and byte count into the client's copy of the URB and queues it for reaping.
// The URB's references move into done_.
void EmulatedCamera::finish(Urb u, int status, int actual) {
  auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
  urb->status = status;
  urb->actual_length = actual;
  done_.push_back(u);
}

// Serves the oldest IN URB first while the model reports a next IN length. An IN without data
// stays queued until a later OUT produces some.
void EmulatedCamera::serve_pending_in() {
  while (!waiting_in_.empty() && model_->next_in_length()) {
    Urb u = waiting_in_.front();
    waiting_in_.pop_front();
    auto* urb = reinterpret_cast<usbdevfs_urb*>(u.urb->data);
    auto capacity = static_cast<std::size_t>(urb->buffer_length);
    auto* dst = u.buffer ? u.buffer->data : nullptr;
    auto got = model_->bulk_in(dst, capacity);
    // A device that sends past the URB's end is a babble: the host controller stops at the
    // buffer's end and the kernel reports EOVERFLOW.
    finish(u, got->overflow ? -EOVERFLOW : 0, static_cast<int>(got->length));
  }
}

void EmulatedCamera::submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
  GError* error = nullptr;
  // The URB structure is resolved from client memory first, then its buffer through the buffer
  // pointer inside it. A failure at either step completes the ioctl with EFAULT.
  UMockdevIoctlData* urb_data = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &error);
  if (!urb_data) {
    if (error) g_error_free(error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urb_data->data);
  Urb u{client, urb_data, nullptr};
  if (urb->buffer_length > 0) {
    u.buffer = umockdev_ioctl_data_resolve(urb_data, offsetof(usbdevfs_urb, buffer),
                                           static_cast<gsize>(urb->buffer_length), &error);
    if (!u.buffer) {
      if (error) g_error_free(error);
      release(u);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
  }
  std::uint8_t* buf = u.buffer ? u.buffer->data : nullptr;
  const int len = urb->buffer_length;

  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    // Setup packet, then the data stage. Only GET_DESCRIPTOR(string) is answered; anything
    // else stalls, as a minimal device firmware does.
    int status = -EPIPE, actual = 0;
    // bmRequestType 0x80 (device to host, standard, device), bRequest 6 (GET_DESCRIPTOR), wValue
    // high byte 3 (string). The index is in buf[2], the language in bytes 4 and 5, wLength in
    // bytes 6 and 7.
    if (len >= 8 && buf[0] == 0x80 && buf[1] == 6 && buf[3] == 3) {
      const std::uint16_t language = std::uint16_t(buf[4] | (buf[5] << 8));
      const std::size_t want = std::size_t(buf[6] | (buf[7] << 8));
      auto desc = model_->string_descriptor(buf[2], language);
      if (!desc.empty()) {
        // The smallest of descriptor, wLength and data stage space, e.g. a 24-byte descriptor,
        // wLength 255 and a 263-byte buffer copy 24.
        std::size_t n = std::min({desc.size(), want, static_cast<std::size_t>(len - 8)});
        std::memcpy(buf + 8, desc.data(), n);
        status = 0;
        actual = static_cast<int>(n);
      }
    }
    finish(u, status, actual);
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x01) {
    // An OUT the model accepts may produce a reply, so queued IN URBs are served right after it.
    if (model_->bulk_out(buf, static_cast<std::size_t>(len))) {
      finish(u, 0, len);
      serve_pending_in();
    } else {
      waiting_out_.push_back(u);  // not accepted: stays until the host gives up on it
    }
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == 0x81) {
    waiting_in_.push_back(u);
    serve_pending_in();
  } else {
    release(u);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  // The SUBMITURB ioctl itself succeeds. The transfer's result reaches the client only when it
  // reaps the URB.
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedCamera::handle(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard lock(mutex_);

  // Reaping is served even after unplug, so URBs finished with ENODEV can still be collected. A
  // client only ever gets its own URBs. With none done, the answer is EAGAIN, or ENODEV once gone,
  // for the blocking form too.
  if (request == USBDEVFS_REAPURBNDELAY || request == USBDEVFS_REAPURB) {
    for (auto it = done_.begin(); it != done_.end(); ++it) {
      if (it->client != client) continue;
      Urb u = *it;
      done_.erase(it);
      GError* error = nullptr;
      UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), &error);
      if (!slot) {
        if (error) g_error_free(error);
        release(u);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
      }
      umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(slot);
      release(u);  // the reply holds its own references until it is written back
      return;
    }
    umockdev_ioctl_client_complete(client, -1, gone_ ? ENODEV : EAGAIN);
    return;
  }
  if (gone_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }

  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      GError* error = nullptr;
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), &error);
      if (!d) {
        if (error) g_error_free(error);
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return;
      }
      std::uint32_t caps = kCapabilities;
      std::memcpy(d->data, &caps, sizeof caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      g_object_unref(d);
      return;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      // usbfs lets many processes open the node; the interface goes to one of them.
      if (claimed_by_ && claimed_by_ != client) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);
      } else {
        claimed_by_ = client;
        umockdev_ioctl_client_complete(client, 0, 0);
      }
      return;
    case USBDEVFS_RELEASEINTERFACE:
      if (claimed_by_ == client) claimed_by_ = nullptr;
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    case USBDEVFS_GETDRIVER:
      umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver bound
      return;
    case USBDEVFS_SUBMITURB:
      submit(client, arg);
      return;
    // The argument holds the URB's address in the client's memory, matched against client_addr. A
    // discarded URB is counted and finished with ENOENT, so the client still reaps it.
    case USBDEVFS_DISCARDURB: {
      gulong address = 0;
      std::memcpy(&address, arg->data, sizeof address);
      for (auto* q : {&waiting_in_, &waiting_out_}) {
        for (auto it = q->begin(); it != q->end(); ++it) {
          if (it->client == client && it->urb->client_addr == address) {
            Urb u = *it;
            q->erase(it);
            ++discarded_;
            finish(u, -ENOENT, 0);
            umockdev_ioctl_client_complete(client, 0, 0);
            return;
          }
        }
      }
      umockdev_ioctl_client_complete(client, -1, EINVAL);  // already completed
      return;
    }
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return;
  }
}

}  // namespace kelm::usbtest
