// The camera's protocol over one device link, whatever backend carries it (libusb or the
// simulated camera's socket): finds and opens the camera among the candidates of its backends,
// marks it taken (CameraLock), reads its serial text, and carries the four kinds of exchange
// (frame, register, focus/light, bit operation) over a persistent 44-byte command area.
//
// One camera per session: open() takes the first free camera, and from then on reopen() takes
// only that camera again (its stable identity, and its serial when it has one) or leaves the
// link closed. A camera that was unplugged is never replaced by another one.
//
// Threads: any thread may call every member. One lock (link_mutex_) serialises every exchange
// and open/close, because all commands share the command area; cancel() may be called while an
// exchange, an open or a close runs and makes it (and every later one) fail at once until
// resume(). Every open is bounded (kOpenLimit), so nothing waits on a frozen device for longer
// than a transfer would.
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
#include "cancel_signal.h"
#include "device_backend.h"
#include "device_commands.h"
#include "frame_request.h"
#include "kelmapi.h"

namespace kelm {

class DeviceSession {
 public:
  DeviceSession();  // default_backends()
  explicit DeviceSession(BackendList backends);
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // 0 (index set), 9 no free camera among indices 0..63, 22 already open. The camera it opens
  // is this session's from then on.
  KelmStatus open(int* index);
  KelmStatus close();  // always 0
  // Close, then open this session's camera again; always 0. The link stays closed when that
  // camera is not back (another camera is never taken) or the session is cancelled.
  KelmStatus reopen();
  bool is_open() const;

  // Sends the frame command with `request` (whose InternalUser gains bit 1) and reads the frame
  // into request.info.Buffer, which holds `capacity` bytes; nothing is written past it. The
  // frame is the first Width x Height bytes of the reply: a reply up to kLargestFrameBytes is
  // taken whole (through scratch memory when the buffer is smaller).
  // 0; 2 Width x Height is 0 or above capacity (nothing sent); 9 closed; 21 write failed;
  // 20 reply or data failed, shorter than Width x Height, or above kLargestFrameBytes.
  KelmStatus frame_command(FrameRequest& request, std::size_t capacity);
  // Register-style command (6 register, 24 focus, 25 light). The reply's value replaces *value.
  // 0, 9, 20, 21.
  KelmStatus register_command(std::uint32_t code, int reg, std::uint16_t* value, bool write);
  // Focus (command 24) and light (command 25), already in the device's range (device_commands.h);
  // the device's answer is not looked at. 0, 9, 20, 21.
  KelmStatus send_focus(FocusCommand command);
  KelmStatus send_light(std::uint16_t level);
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

  using SerialText = std::array<char, proto::kSerialTextLength>;

  std::vector<Candidate> candidates();
  std::unique_ptr<DeviceLink> open_link(const Candidate& c, std::string* why);
  static SerialText read_serial(DeviceLink& link);
  void adopt(std::unique_ptr<DeviceLink> link, std::unique_ptr<CameraLock> lock,
             const std::string& identity, const SerialText& serial);
  bool cancelled() const;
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
  SerialText serial_{};
  int device_count_ = 0;
  std::unique_ptr<CameraLock> lock_;
  std::string identity_;
  // The camera this session owns since its first open: reopen() takes only it.
  std::string owned_identity_;
  SerialText owned_serial_{};
  // Header and the persistent command area (bytes 4-47); bytes 48-63 stay zero.
  std::array<std::uint8_t, proto::kFramePacketLength> packet_{};
  bool stale_possible_ = false;  // an exchange timed out: its reply may still come
  std::vector<std::uint8_t> scratch_;

  // Guarded by cancel_mutex_ (written under both locks).
  mutable std::mutex cancel_mutex_;
  std::unique_ptr<DeviceLink> link_;
  bool cancelled_ = false;
  CancelSignal cancel_signal_;  // raised while cancelled: ends an open or close at once
};

}  // namespace kelm
