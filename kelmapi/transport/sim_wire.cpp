/*
 * Implements the framing and the deadline-bounded socket I/O declared in sim_wire.h. Each read,
 * write and connect tries a non-blocking call first, then polls until the deadline passes or
 * wake_fd becomes readable. send_message and read_header build on write_all and read_exact, which
 * share wait_ready. discard drains a payload through read_exact.
 */
#include "sim_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "camera_protocol.h"

namespace kelm::simwire {

// Byte 0 is the type, byte 1 the status, and bytes 2 and 3 are zero padding. seq and length follow
// as four bytes each through proto::put_u32.
void encode_header(const Header& h, std::uint8_t out[kHeaderSize]) {
  out[0] = static_cast<std::uint8_t>(h.type);
  out[1] = static_cast<std::uint8_t>(h.status);
  out[2] = 0;
  out[3] = 0;
  proto::put_u32(out + 4, h.seq);
  proto::put_u32(out + 8, h.length);
}

// A bad type, a status above Stall or non-zero padding returns false before *h is written. An
// oversized length fails only after *h is filled.
bool decode_header(const std::uint8_t in[kHeaderSize], Header* h) {
  if (in[0] < static_cast<std::uint8_t>(Type::Hello) ||
      in[0] > static_cast<std::uint8_t>(Type::DescriptorData))
    return false;
  if (in[1] > static_cast<std::uint8_t>(Status::Stall) || in[2] != 0 || in[3] != 0) return false;
  h->type = static_cast<Type>(in[0]);
  h->status = static_cast<Status>(in[1]);
  h->seq = proto::get_u32(in + 4);
  // Example: a BulkIn with length 16777216, above kMaxPayload's 8388608, still decodes. A
  // BulkInData with that length returns false.
  h->length = proto::get_u32(in + 8);
  // A BulkIn request carries the wanted size in `length` and no payload.
  return h->type == Type::BulkIn || h->length <= kMaxPayload;
}

const char* io_name(Io io) {
  switch (io) {
    case Io::Ok: return "ok";
    case Io::Timeout: return "timed out";
    case Io::Closed: return "connection closed";
    case Io::Error: return "socket error";
    case Io::Cancelled: return "cancelled";
  }
  return "?";
}

namespace {

// Waits until fd is ready for `events`, the deadline passes, or wake_fd becomes readable.
Io wait_ready(int fd, short events, Clock::time_point deadline, int wake_fd) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) return Io::Timeout;
    pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
    // Round up so a deadline a fraction of a millisecond away is still waited for.
    int r = ::poll(p, wake_fd >= 0 ? 2 : 1, static_cast<int>(left.count()) + 1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Io::Error;
    }
    // Cancellation wins: if wake_fd and fd are both ready in one poll, Cancelled is returned.
    if (wake_fd >= 0 && (p[1].revents & POLLIN)) return Io::Cancelled;
    if (r == 0) continue;  // re-check the deadline
    // POLLHUP and POLLERR count as ready, so the next send or recv reports the real error or end
    // of stream instead of waiting out the deadline.
    if (p[0].revents & (events | POLLHUP | POLLERR)) return Io::Ok;
  }
}

}  // namespace

Io write_all(int fd, const void* data, std::size_t n, Clock::time_point deadline, int wake_fd) {
  auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE. MSG_DONTWAIT
    // keeps even a blocking socket from blocking, so all waiting happens in wait_ready under the
    // deadline.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Io ready = wait_ready(fd, POLLOUT, deadline, wake_fd);
      if (ready != Io::Ok) return ready;
      continue;
    }
    return (errno == EPIPE || errno == ECONNRESET) ? Io::Closed : Io::Error;
  }
  return Io::Ok;
}

// Either all n bytes arrive or a non-Ok result is returned. On failure, part of data may already
// be filled and consumed from the stream, and that count is not reported.
Io read_exact(int fd, void* data, std::size_t n, Clock::time_point deadline, int wake_fd) {
  auto* p = static_cast<std::uint8_t*>(data);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, MSG_DONTWAIT);
    if (r > 0) {
      p += r;
      n -= static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) return Io::Closed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Io ready = wait_ready(fd, POLLIN, deadline, wake_fd);
      if (ready != Io::Ok) return ready;
      continue;
    }
    return errno == ECONNRESET ? Io::Closed : Io::Error;
  }
  return Io::Ok;
}

// Drains in pieces of at most 16384 bytes that share one deadline. Example: n = 40000 reads 16384,
// 16384, then 7232.
Io discard(int fd, std::size_t n, Clock::time_point deadline, int wake_fd) {
  std::uint8_t sink[16384];
  while (n > 0) {
    std::size_t chunk = n < sizeof sink ? n : sizeof sink;
    Io io = read_exact(fd, sink, chunk, deadline, wake_fd);
    if (io != Io::Ok) return io;
    n -= chunk;
  }
  return Io::Ok;
}

Io send_message(int fd, const Header& h, const void* payload, Clock::time_point deadline,
                int wake_fd) {
  std::uint8_t head[kHeaderSize];
  encode_header(h, head);
  Io io = write_all(fd, head, kHeaderSize, deadline, wake_fd);
  // A BulkIn header's length is the requested size, not a payload, so only the header is sent. A
  // zero-length message also skips the second write, and payload may then be null.
  if (io != Io::Ok || h.type == Type::BulkIn || h.length == 0) return io;
  return write_all(fd, payload, h.length, deadline, wake_fd);
}

Io read_header(int fd, Header* h, Clock::time_point deadline, int wake_fd) {
  std::uint8_t head[kHeaderSize];
  Io io = read_exact(fd, head, kHeaderSize, deadline, wake_fd);
  if (io != Io::Ok) return io;
  return decode_header(head, h) ? Io::Ok : Io::Error;
}

std::string default_device_dir() {
  if (const char* d = std::getenv("KELM_DEVICE_DIR"); d && *d) return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/kelm";
  return "/tmp/kelm-" + std::to_string(::getuid());
}

std::string camera_socket_path(const std::string& dir, int index) {
  return dir + "/usbscan" + std::to_string(index);
}

std::string control_socket_path(const std::string& dir) { return dir + "/control"; }

namespace {

// Pause between two tries while the peer's backlog is full: a frozen peer frees no room, a busy
// one soon does.
constexpr std::chrono::milliseconds kConnectRetryPause{10};

bool unix_address(const std::string& path, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL that the memcpy copies, so a path as long as
  // sun_path is refused.
  if (path.size() >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int fail_closing(int fd, int error) {
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int connect_unix(const std::string& path, Clock::time_point deadline, int wake_fd) {
  sockaddr_un addr;
  if (!unix_address(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int e = errno;
    if (e == EINTR) continue;
    if (e == EINPROGRESS) {
      // Not expected of a Unix socket, but handled: wait until it is writable, then ask.
      Io io = wait_ready(fd, POLLOUT, deadline, wake_fd);
      if (io != Io::Ok) return fail_closing(fd, io == Io::Cancelled ? ECANCELED : ETIMEDOUT);
      int so_error = 0;
      socklen_t len = sizeof so_error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) return fail_closing(fd, errno);
      return so_error == 0 ? fd : fail_closing(fd, so_error);
    }
    if (e != EAGAIN) return fail_closing(fd, e);
    // The backlog is full: nothing to poll for on an unconnected socket, so try again shortly.
    const auto now = Clock::now();
    if (now >= deadline) return fail_closing(fd, ETIMEDOUT);
    // The 10 ms pause is shortened to the time left. Example: with 4 ms remaining, the poll waits
    // 4 ms and the next pass fails with ETIMEDOUT.
    const auto pause = std::min<Clock::duration>(kConnectRetryPause, deadline - now);
    pollfd p{wake_fd, POLLIN, 0};
    // Rounded up, so a 0.3 ms pause sleeps 1 ms instead of polling with 0 and spinning.
    const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(pause).count());
    const int r = ::poll(&p, wake_fd >= 0 ? 1 : 0, ms);
    if (r > 0 && (p.revents & POLLIN)) return fail_closing(fd, ECANCELED);
  }
}

// Connect has no deadline here and may wait in the kernel while the peer's backlog stays full. The
// errno from connect survives the close.
int connect_unix(const std::string& path) {
  sockaddr_un addr;
  if (!unix_address(path, &addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace kelm::simwire
