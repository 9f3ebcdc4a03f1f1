// One opened camera on the USB bus: bulk OUT for command packets, bulk IN for replies and frame
// data, a control request for string descriptors. All traffic goes through run(), which submits
// one asynchronous transfer and drives libusb's events until it completes or its deadline
// passes, so cancel() from another thread can abort it at any point.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "device_backend.h"
#include "libusb_handles.h"

namespace kelm::usb {

struct Endpoints {
  int interface_number = 0;
  std::uint8_t out = 0;  // bulk OUT address
  std::uint8_t in = 0;   // bulk IN address (bit 7 set)
};

class LibusbLink final : public DeviceLink {
 public:
  // Takes the claimed interface (which borrows *handle) and the handle itself.
  LibusbLink(Context context, DeviceHandle handle, Endpoints endpoints, std::string name);
  ~LibusbLink() override;

  LinkStatus write(const std::uint8_t* data, std::size_t n, std::chrono::milliseconds limit) override;
  LinkStatus read(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                  std::chrono::milliseconds limit) override;
  bool string_descriptor(std::uint8_t index, std::uint16_t language, std::uint8_t* out,
                         std::size_t capacity, std::size_t* got) override;
  void cancel() override;
  void resume() override;

 private:
  // Submits t, waits at most `limit` for it, cancels it past the limit. *actual: bytes moved.
  LinkStatus run(Transfer& t, std::chrono::milliseconds limit, int* actual);

  Context context_;
  DeviceHandle handle_;
  std::unique_ptr<ClaimedInterface> claim_;  // released before handle_ closes
  Endpoints endpoints_;
  std::string name_;  // for trace lines

  // Lock order: mutex_ is taken before any of libusb's internal locks (submit, cancel), never
  // while driving events, and the completion callback does not take it.
  std::mutex mutex_;
  libusb_transfer* in_flight_ = nullptr;  // guarded by mutex_
  bool cancelled_ = false;                // guarded by mutex_
  bool broken_ = false;                   // guarded by mutex_: a transfer would not come back
};

}  // namespace kelm::usb
