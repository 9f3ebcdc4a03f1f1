// An emulated USB bus for the libusb backend's tests: umockdev redirects sysfs and /dev (the test
// program runs under umockdev-wrapper), so libusb enumerates and opens these devices as it would
// real ones. EmulatedCamera answers the usbfs ioctls of its device node from an in-process
// device model, on umockdev's worker thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_model.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace kelm::usbtest {

// Descriptor blob of a device (device descriptor, then one configuration), as sysfs shows it.
struct DeviceShape {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint8_t interface_class = 6;  // still image
  bool bulk_pair = true;             // bulk OUT 0x01 and bulk IN 0x81; else one interrupt IN
};
std::vector<std::uint8_t> descriptors_for(const DeviceShape& shape);

class UsbTestbed {
 public:
  UsbTestbed();
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // Adds the root hub of `bus` (once) and a device on its port path ("2" or "1.3").
  // Returns the device node, /dev/bus/usb/BBB/DDD.
  std::string add_device(int bus, const std::string& port_path, const DeviceShape& shape);
  UMockdevTestbed* get() { return bed_; }

 private:
  void add_root_hub(int bus);
  UMockdevTestbed* bed_;
  std::vector<int> hubs_;
  int next_address_ = 2;
};

class EmulatedCamera {
 public:
  EmulatedCamera(UsbTestbed& bed, int bus, const std::string& port_path, std::uint16_t vendor,
                 std::uint16_t product, const sim::ModelConfig& config = {});
  ~EmulatedCamera();
  EmulatedCamera(const EmulatedCamera&) = delete;
  EmulatedCamera& operator=(const EmulatedCamera&) = delete;

  sim::DeviceModel& model() { return *model_; }
  // The device drops off the bus: transfers in flight end with ENODEV, later ones fail with it.
  void unplug();
  // It is back at the same place (libusb's device list keeps it; a new open reaches it).
  void replug();
  int discarded_urbs() const;
  int pending_in() const;  // bulk IN transfers the device holds without an answer

 private:
  struct Urb {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* urb;     // owned reference
    UMockdevIoctlData* buffer;  // owned reference (null for a zero-length buffer)
  };
  static int on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  static void on_vanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self);
  void handle(UMockdevIoctlClient* client);
  void submit(UMockdevIoctlClient* client, UMockdevIoctlData* urb_data);
  void serve_pending_in();
  void finish(Urb urb, int status, int actual);
  static void release(Urb& u);

  UsbTestbed& bed_;
  std::string node_;
  std::unique_ptr<sim::DeviceModel> model_;
  UMockdevIoctlBase* handler_ = nullptr;

  mutable std::mutex mutex_;
  std::deque<Urb> waiting_in_;   // bulk IN with no reply yet
  std::deque<Urb> waiting_out_;  // bulk OUT the device did not accept
  std::deque<Urb> done_;         // ready to be reaped
  UMockdevIoctlClient* claimed_by_ = nullptr;
  bool gone_ = false;
  int discarded_ = 0;
};

}  // namespace kelm::usbtest
