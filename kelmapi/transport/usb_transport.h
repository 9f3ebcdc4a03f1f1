// The camera object's link to one camera: finds and opens it among the candidates of its
// backends, marks it taken (CameraLock), reads its serial text, and carries the four kinds of
// exchange (frame, register, focus/light, bit operation) over a persistent 44-byte command area.
//
// Threads: any thread may call every member. One lock (link_mutex_) serialises every exchange
// and open/close, because all commands share the command area; cancel() may be called while an
// exchange runs and makes it (and every later one) fail at once until resume().
// Lock order: link_mutex_, then cancel_mutex_.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend_registry.h"
#include "camera_lock.h"
#include "camera_protocol.h"
#include "device_backend.h"
#include "frame_request.h"
#include "kelmapi.h"

namespace kelm {

class UsbTransport {
 public:
  UsbTransport();  // default_backends()
  explicit UsbTransport(BackendList backends);
  ~UsbTransport();
  UsbTransport(const UsbTransport&) = delete;
  UsbTransport& operator=(const UsbTransport&) = delete;

  // 0 (index set), 9 no free camera among indices 0..63, 22 already open.
  KelmStatus open(int* index);
  KelmStatus close();  // always 0
  KelmStatus reopen();  // Close then Open; always 0 (the link may stay closed)
  bool is_open() const;

  // Sends the frame command with `request` (whose InternalUser gains bit 1) and reads the frame
  // into request.info.Buffer, which holds `capacity` bytes; nothing is written past it.
  // 0; 9 closed; 21 write failed; 20 reply or data failed, short, or larger than the buffer.
  KelmStatus frame_command(FrameRequest& request, std::size_t capacity);
  // Register-style command (6 register, 24 focus, 25 light). The reply's value replaces *value.
  // 0, 9, 20, 21.
  KelmStatus register_command(std::uint32_t code, int reg, std::uint16_t* value, bool write);
  // Bit operation: command and value are cut to 8 bits. 0, 9, 20, 21.
  KelmStatus bit_command(int value, std::uint8_t* result, int command);

  int device_count() const;  // cameras that opened during the last scan; 0 once closed
  // The serial text and its zero (at most 40 bytes).
  void serial_text(char* out) const;
  // The candidate identity of the open camera ("" when closed).
  std::string identity() const;

  void cancel();
  void resume();

 private:
  struct Candidate {
    DeviceBackend* backend;
    DeviceCandidate which;
  };

  std::vector<Candidate> candidates();
  void read_serial(DeviceLink& link);
  void close_locked();
  void set_header();
  void drain_stale();
  LinkStatus send(std::size_t packet_length);
  LinkStatus receive(std::uint8_t* dst, std::size_t capacity, std::size_t* got, int limit_ms);
  KelmStatus read_frame_data(FrameRequest& request, std::size_t capacity, std::uint32_t announced);
  std::uint8_t* scratch(std::size_t n);

  BackendList backends_;

  // Guarded by link_mutex_.
  mutable std::mutex link_mutex_;
  std::array<char, proto::kSerialTextLength> serial_{};
  int device_count_ = 0;
  std::unique_ptr<CameraLock> lock_;
  std::string identity_;
  // Header and the persistent command area (bytes 4-47); bytes 48-63 stay zero.
  std::array<std::uint8_t, proto::kFramePacketLength> packet_{};
  bool stale_possible_ = false;  // an exchange timed out: its reply may still come
  std::vector<std::uint8_t> scratch_;

  // Guarded by cancel_mutex_ (written under both locks).
  mutable std::mutex cancel_mutex_;
  std::unique_ptr<DeviceLink> link_;
  bool cancelled_ = false;
};

}  // namespace kelm
