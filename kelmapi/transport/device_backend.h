// The platform side of the camera link. A backend lists the cameras it can reach, in a stable
// order, and opens one exclusively; the open link carries bounded bulk transfers and the
// string-descriptor query. DeviceSession numbers the cameras of all backends in one index space:
// real cameras (libusb) first, then simulated ones (kelm-simcam sockets).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelm {

enum class LinkStatus {
  Ok,
  Timeout,    // nothing (or not everything) moved within the time limit; the transfer was cancelled
  Overflow,   // the device had more data than the destination holds; nothing past it was written
  Cancelled,  // cancel() aborted it
  Gone,       // the device disappeared (unplugged, simulator ended)
  Failed,     // any other error
};
const char* link_status_name(LinkStatus s);

// One opened camera. Transfers are made by one thread at a time (DeviceSession serialises them);
// cancel() may be called from any thread.
class DeviceLink {
 public:
  DeviceLink() = default;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  virtual ~DeviceLink() = default;

  // One bulk OUT transfer of exactly n bytes.
  virtual LinkStatus write(const std::uint8_t* data, std::size_t n, std::chrono::milliseconds limit) = 0;
  // One bulk IN transfer of at most `capacity` bytes into dst; *got receives the count that
  // arrived (also on failure). Never writes past dst + capacity.
  virtual LinkStatus read(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                          std::chrono::milliseconds limit) = 0;
  // The raw string descriptor (length byte, type byte, UTF-16LE units); false on failure.
  virtual bool string_descriptor(std::uint8_t index, std::uint16_t language, std::uint8_t* out,
                                 std::size_t capacity, std::size_t* got) = 0;
  // Aborts the transfer in flight and makes every later one fail at once with Cancelled, until
  // resume(). Lets a stopping thread be joined promptly whatever the device does.
  virtual void cancel() = 0;
  virtual void resume() = 0;
};

// The bounds of one open. A device that does not answer (a frozen simulator whose listen backlog
// is full, a camera that never greets) holds the open no longer than `deadline`; once `abort_fd`
// (when >= 0) is readable the open gives up at once, and so does the close of the link it made
// (a stopping view never waits on a reopen). abort_fd outlives every link opened with it.
struct OpenLimits {
  std::chrono::steady_clock::time_point deadline;
  int abort_fd = -1;
};

// An open gets the time limit of a transfer (every packet write is allowed 1000 ms).
inline constexpr std::chrono::milliseconds kOpenLimit{1000};

struct DeviceCandidate {
  std::string identity;     // stable across index order: "usb-<bus>-<port path>", "sim-<n>"
  std::string description;  // for traces and kelmcap: "libusb 1d6b:0104 bus 1 port 2", ...
};

class DeviceBackend {
 public:
  DeviceBackend() = default;
  DeviceBackend(const DeviceBackend&) = delete;
  DeviceBackend& operator=(const DeviceBackend&) = delete;
  virtual ~DeviceBackend() = default;

  // The cameras this backend reaches now, in its own stable order.
  virtual std::vector<DeviceCandidate> enumerate() = 0;
  // Exclusive open within `limits`. On failure returns null and says why in *why (held by
  // another program, permission denied: install the udev rule, gone, no answer in time).
  virtual std::unique_ptr<DeviceLink> open(const DeviceCandidate& which, const OpenLimits& limits,
                                           std::string* why) = 0;
  // The same with kOpenLimit from now and nothing to abort it.
  std::unique_ptr<DeviceLink> open(const DeviceCandidate& which, std::string* why) {
    return open(which, OpenLimits{std::chrono::steady_clock::now() + kOpenLimit, -1}, why);
  }
};

}  // namespace kelm
