// Simulated cameras: each Unix stream socket usbscan<i> in the device directory is one camera
// served by kelm-simcam. One wire message carries one USB-level event (sim_wire.h); requests are
// numbered and replies echo the number, so a reply that arrives after its request timed out is
// recognised and skipped instead of being taken as the answer to the next one.
//
// Stream sync: when a time-out or cancel hits in the middle of a message payload, the link owes
// the rest of that payload; it is read and dropped at the start of the next exchange (within that
// exchange's time limit). A partly sent OUT message cannot be taken back, so then the connection
// is dropped and every later transfer reports Gone until Reopen reconnects.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "backends.h"
#include "camera_protocol.h"
#include "sim_wire.h"
#include "trace.h"
#include "unique_fd.h"

namespace kelm {
namespace {

using simwire::Clock;
using simwire::Header;
using simwire::Io;
using simwire::Status;
using simwire::Type;

// Time a Cancel message may take to leave; it is a 12-byte message on a local socket.
constexpr std::chrono::milliseconds kCancelLimit{100};
// Time the simulator has to notice a closing client (it frees the camera then).
constexpr std::chrono::milliseconds kCloseLimit{500};

LinkStatus to_link_status(Io io) {
  switch (io) {
    case Io::Ok: return LinkStatus::Ok;
    case Io::Timeout: return LinkStatus::Timeout;
    case Io::Cancelled: return LinkStatus::Cancelled;
    case Io::Closed: return LinkStatus::Gone;
    case Io::Error: return LinkStatus::Failed;
  }
  return LinkStatus::Failed;
}

class SocketLink final : public DeviceLink {
 public:
  // abort_fd: the transport's cancel signal (see OpenLimits), polled while closing.
  SocketLink(UniqueFd fd, std::string path, int abort_fd)
      : sock_(std::move(fd)), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), abort_fd_(abort_fd),
        path_(std::move(path)) {}

  // Closing waits until the simulator has dropped this client, as closing a USB device handle
  // frees the device at once: a scan right after a close finds the camera free. A frozen
  // simulator never answers: the wait ends at kCloseLimit, or at once when the transport is
  // cancelled (a stopping view).
  ~SocketLink() override {
    if (sock_.get() < 0) return;
    ::shutdown(sock_.get(), SHUT_WR);
    // Replies still in flight for this client are dropped until the peer closes its end.
    std::uint8_t sink[16384];
    const auto deadline = Clock::now() + kCloseLimit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p[2] = {{sock_.get(), POLLIN, 0}, {abort_fd_, POLLIN, 0}};
      const int r = ::poll(p, abort_fd_ >= 0 ? 2 : 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (abort_fd_ >= 0 && (p[1].revents & POLLIN)) break;
      const ssize_t n = ::recv(sock_.get(), sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }

  bool valid() const { return wake_.get() >= 0; }

  LinkStatus write(const std::uint8_t* data, std::size_t n, std::chrono::milliseconds limit) override {
    const auto deadline = Clock::now() + limit;
    if (LinkStatus s = begin(deadline); s != LinkStatus::Ok) return s;
    const std::uint32_t seq = ++seq_;
    Io io = simwire::send_message(sock_.get(), Header{Type::BulkOut, Status::Ok, seq,
                                                      static_cast<std::uint32_t>(n)},
                                  data, deadline, wake_.get());
    if (io != Io::Ok) {
      // Part of the message may be in the socket already; the device would read the next
      // message's bytes as the rest of it.
      drop_connection("bulk out not sent", io);
      return to_link_status(io);
    }
    std::size_t ignored = 0;
    return await(Type::BulkOutDone, seq, nullptr, 0, &ignored, deadline);
  }

  LinkStatus read(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                  std::chrono::milliseconds limit) override {
    *got = 0;
    const auto deadline = Clock::now() + limit;
    if (LinkStatus s = begin(deadline); s != LinkStatus::Ok) return s;
    const std::uint32_t seq = ++seq_;
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, UINT32_MAX));
    Io io = simwire::send_message(sock_.get(), Header{Type::BulkIn, Status::Ok, seq, want}, nullptr,
                                  deadline, wake_.get());
    if (io != Io::Ok) {
      drop_connection("bulk in request not sent", io);
      return to_link_status(io);
    }
    return await(Type::BulkInData, seq, dst, capacity, got, deadline);
  }

  bool string_descriptor(std::uint8_t index, std::uint16_t language, std::uint8_t* out,
                         std::size_t capacity, std::size_t* got) override {
    *got = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(proto::kReplyLimitMs);
    if (begin(deadline) != LinkStatus::Ok) return false;
    const std::uint32_t seq = ++seq_;
    std::uint8_t request[simwire::kDescriptorRequestSize];
    request[0] = proto::kDescriptorString;
    request[1] = index;
    proto::put_u16(request + 2, language);
    proto::put_u16(request + 4, static_cast<std::uint16_t>(std::min<std::size_t>(capacity, 0xFFFF)));
    Io io = simwire::send_message(sock_.get(),
                                  Header{Type::GetDescriptor, Status::Ok, seq, sizeof request},
                                  request, deadline, wake_.get());
    if (io != Io::Ok) {
      drop_connection("descriptor request not sent", io);
      return false;
    }
    return await(Type::DescriptorData, seq, out, capacity, got, deadline) == LinkStatus::Ok;
  }

  void cancel() override {
    cancelled_.store(true);
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(wake_.get(), &one, sizeof one);
  }

  void resume() override {
    std::uint64_t count = 0;
    [[maybe_unused]] ssize_t r = ::read(wake_.get(), &count, sizeof count);
    cancelled_.store(false);
  }

 private:
  // Common start of every exchange: refuse while cancelled or disconnected, then drop what the
  // last exchange left half read.
  LinkStatus begin(Clock::time_point deadline) {
    if (cancelled_.load()) return LinkStatus::Cancelled;
    if (sock_.get() < 0) return LinkStatus::Gone;
    if (owed_ > 0) {
      if (Io io = skip(owed_, deadline); io != Io::Ok) return to_link_status(io);
    }
    return LinkStatus::Ok;
  }

  // Reads and drops n payload bytes, keeping count of what is still owed.
  Io skip(std::size_t n, Clock::time_point deadline) {
    owed_ = n;
    std::uint8_t sink[16384];
    while (owed_ > 0) {
      std::size_t chunk = std::min(owed_, sizeof sink);
      Io io = simwire::read_exact(sock_.get(), sink, chunk, deadline, wake_.get());
      if (io != Io::Ok) {
        note_failure(io);
        return io;
      }
      owed_ -= chunk;
    }
    return Io::Ok;
  }

  // Payload into dst in chunks, so that a time-out leaves an exact count of owed bytes.
  Io receive(std::uint8_t* dst, std::size_t n, Clock::time_point deadline) {
    owed_ = n;
    constexpr std::size_t kChunk = 1u << 16;
    while (owed_ > 0) {
      std::size_t chunk = std::min(owed_, kChunk);
      Io io = simwire::read_exact(sock_.get(), dst, chunk, deadline, wake_.get());
      if (io != Io::Ok) {
        note_failure(io);
        return io;
      }
      dst += chunk;
      owed_ -= chunk;
    }
    return Io::Ok;
  }

  // Waits for the reply of type `type` numbered `seq`, skipping stale replies of earlier
  // requests. The payload goes into dst up to `capacity`; any excess is dropped.
  LinkStatus await(Type type, std::uint32_t seq, std::uint8_t* dst, std::size_t capacity,
                   std::size_t* got, Clock::time_point deadline) {
    for (;;) {
      Header h;
      Io io = simwire::read_header(sock_.get(), &h, deadline, wake_.get());
      if (io != Io::Ok) {
        if (io == Io::Error) {
          drop_connection("unreadable message header", io);
        } else {
          note_failure(io);
          give_up(seq);
        }
        return to_link_status(io);
      }
      const std::size_t payload = h.type == Type::BulkIn ? 0 : h.length;
      if (h.type != type || h.seq != seq) {
        KELM_TRACE("%s: skipping stale message type %d seq %u (waiting for %u)", path_.c_str(),
                   int(h.type), h.seq, seq);
        if (payload > 0 && skip(payload, deadline) != Io::Ok) {
          give_up(seq);
          return LinkStatus::Timeout;
        }
        continue;
      }
      const std::size_t take = std::min(payload, capacity);
      if (take > 0) {
        if (Io r = receive(dst, take, deadline); r != Io::Ok) {
          owed_ += payload - take;
          give_up(seq);
          return to_link_status(r);
        }
      }
      *got = take;
      if (payload > take && skip(payload - take, deadline) != Io::Ok) return LinkStatus::Timeout;
      if (h.status == Status::Stall) return LinkStatus::Failed;
      if (h.status == Status::Overflow || payload > take) return LinkStatus::Overflow;
      return LinkStatus::Ok;
    }
  }

  // Tells the device to forget request `seq` (it may still answer; the number lets us skip it).
  void give_up(std::uint32_t seq) {
    if (sock_.get() < 0) return;
    Io io = simwire::send_message(sock_.get(), Header{Type::Cancel, Status::Ok, seq, 0}, nullptr,
                                  Clock::now() + kCancelLimit);
    if (io != Io::Ok) drop_connection("cancel not sent", io);
  }

  void note_failure(Io io) {
    if (io == Io::Closed || io == Io::Error) drop_connection("connection lost", io);
  }

  void drop_connection(const char* why, Io io) {
    if (sock_.get() < 0) return;
    KELM_TRACE("%s: %s (%s); link dropped", path_.c_str(), why, simwire::io_name(io));
    sock_.reset();
    owed_ = 0;
  }

  UniqueFd sock_;
  UniqueFd wake_;  // readable while cancelled: aborts the socket wait in flight
  int abort_fd_;   // the transport's, not owned
  std::atomic<bool> cancelled_{false};
  std::string path_;
  std::uint32_t seq_ = 0;
  std::size_t owed_ = 0;  // payload bytes of an interrupted message still in the stream
};

class SocketBackend final : public DeviceBackend {
 public:
  explicit SocketBackend(std::string dir) : dir_(std::move(dir)) {}

  std::vector<DeviceCandidate> enumerate() override {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
      const std::string name = entry.path().filename().string();
      constexpr std::string_view kPrefix = "usbscan";
      if (name.size() <= kPrefix.size() || name.compare(0, kPrefix.size(), kPrefix) != 0) continue;
      long n = -1;
      const char* first = name.data() + kPrefix.size();
      const char* last = name.data() + name.size();
      auto [end, err] = std::from_chars(first, last, n);
      if (err != std::errc() || end != last || n < 0) continue;
      std::error_code type_ec;
      if (!entry.is_socket(type_ec)) continue;
      found.emplace_back(n, entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<DeviceCandidate> out;
    for (auto& [n, path] : found)
      out.push_back(DeviceCandidate{"sim:" + path, "simulated camera " + path});
    return out;
  }

  // Connect and greeting share the limits' deadline: a frozen simulator (its listen backlog
  // full, no greeting coming) holds the open no longer, and a cancelled transport not at all.
  std::unique_ptr<DeviceLink> open(const DeviceCandidate& which, const OpenLimits& limits,
                                   std::string* why) override {
    const std::string path = which.identity.substr(4);  // after "sim:"
    UniqueFd fd(simwire::connect_unix(path, limits.deadline, limits.abort_fd));
    if (fd.get() < 0) {
      if (why) *why = std::string("cannot connect: ") + std::strerror(errno);
      return nullptr;
    }
    Header h;
    Io io = simwire::read_header(fd.get(), &h, limits.deadline, limits.abort_fd);
    if (io != Io::Ok || h.type != Type::Hello) {
      if (why) *why = std::string("no greeting: ") + simwire::io_name(io);
      return nullptr;
    }
    if (h.length > 0 &&
        simwire::discard(fd.get(), h.length, limits.deadline, limits.abort_fd) != Io::Ok) {
      if (why) *why = "greeting cut short";
      return nullptr;
    }
    if (h.status == Status::Busy) {
      if (why) *why = "held by another client";
      return nullptr;
    }
    auto link = std::make_unique<SocketLink>(std::move(fd), path, limits.abort_fd);
    if (!link->valid()) {
      if (why) *why = "no eventfd";
      return nullptr;
    }
    return link;
  }

 private:
  std::string dir_;
};

}  // namespace

std::unique_ptr<DeviceBackend> make_socket_backend(const std::string& dir) {
  return std::make_unique<SocketBackend>(dir);
}

}  // namespace kelm
