// Framing between the library's simulated-camera backend and kelm-simcam over a Unix stream
// socket. One message carries one USB-level event, so bulk-transfer boundaries survive the
// stream: a bulk OUT transfer, the device's acceptance of it, a request for one bulk IN
// transfer, its data, a cancel, and the string-descriptor request and answer.
//
// Every message is a 12-byte header (type, status, 2 zero bytes, sequence, payload length, all
// little-endian) followed by the payload. The host numbers its requests; the device echoes the
// number, so a reply to a cancelled request is recognised and skipped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm::simwire {

enum class Type : std::uint8_t {
  Hello = 1,           // device -> host right after connect: status Ok, or Busy (already held)
  BulkOut = 2,         // host -> device: payload = the OUT transfer
  BulkOutDone = 3,     // device -> host: status Ok, or Stall (not accepted)
  BulkIn = 4,          // host -> device: length = most bytes the host takes; no payload
  BulkInData = 5,      // device -> host: payload = the IN transfer; status Ok or Overflow
  Cancel = 6,          // host -> device: give up request `seq`; no answer
  GetDescriptor = 7,   // host -> device: payload = type, index, language id (16), max length (16)
  DescriptorData = 8,  // device -> host: payload = descriptor bytes; status Ok or Stall
};

enum class Status : std::uint8_t {
  Ok = 0,
  Busy = 1,      // Hello: another client holds this camera
  Overflow = 2,  // BulkInData: the device had more than the host asked for; payload is cut
  Stall = 3,     // the device refused the request
};

struct Header {
  Type type = Type::Hello;
  Status status = Status::Ok;
  std::uint32_t seq = 0;
  std::uint32_t length = 0;
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kDescriptorRequestSize = 6;
// No legitimate message is larger: the biggest is a full-sensor frame rounded up to 256 bytes.
inline constexpr std::uint32_t kMaxPayload = 8u << 20;

void encode_header(const Header& h, std::uint8_t out[kHeaderSize]);
// False when the bytes are not a header of this protocol (unknown type, non-zero padding,
// oversized payload).
bool decode_header(const std::uint8_t in[kHeaderSize], Header* h);

using Clock = std::chrono::steady_clock;

enum class Io { Ok, Timeout, Closed, Error, Cancelled };
const char* io_name(Io io);

// Bounded blocking I/O on a stream socket. `wake_fd`, when >= 0, is polled too: once it is
// readable the call returns Cancelled, which lets another thread abort a transfer in flight.
Io write_all(int fd, const void* data, std::size_t n, Clock::time_point deadline, int wake_fd = -1);
Io read_exact(int fd, void* data, std::size_t n, Clock::time_point deadline, int wake_fd = -1);
Io discard(int fd, std::size_t n, Clock::time_point deadline, int wake_fd = -1);
Io send_message(int fd, const Header& h, const void* payload, Clock::time_point deadline,
                int wake_fd = -1);
Io read_header(int fd, Header* h, Clock::time_point deadline, int wake_fd = -1);

// Where simulated cameras live: $KELM_DEVICE_DIR, else $XDG_RUNTIME_DIR/kelm, else
// /tmp/kelm-<uid>.
std::string default_device_dir();
std::string camera_socket_path(const std::string& dir, int index);  // dir/usbscan<index>
std::string control_socket_path(const std::string& dir);            // dir/control

// Connects to a Unix stream socket path; -1 on failure (errno kept). Close-on-exec.
int connect_unix(const std::string& path);
// The same, bounded: a peer whose listen backlog is full (a frozen server) makes a blocking
// connect wait in the kernel for as long as it stays frozen; this one retries until `deadline`
// (errno ETIMEDOUT) and gives up at once when wake_fd (>= 0) is readable (errno ECANCELED).
// The socket is non-blocking.
int connect_unix(const std::string& path, Clock::time_point deadline, int wake_fd);

}  // namespace kelm::simwire
