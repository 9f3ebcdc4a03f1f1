#include "camera_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "camera_protocol.h"
#include "unix_listener.h"

namespace kelm::sim {
namespace {

using simwire::Clock;
using simwire::Header;
using simwire::Io;
using simwire::Status;
using simwire::Type;
using namespace std::chrono_literals;

// Bulk IN data goes out in pieces of this size, each when the bus would have delivered it.
constexpr std::size_t kPaceChunk = 32 * 1024;
// The rest of a message follows its first byte at once; a peer that stalls this long is dropped.
constexpr auto kMessageLimit = 2s;
constexpr auto kSendLimit = 5s;  // a client that stops reading for this long is dropped
constexpr auto kBusyHelloLimit = 200ms;
constexpr auto kPlugWaitLimit = 2s;
constexpr int kPollTickMs = 1000;

// Sleeps until `t`; false when `wake_fd` became readable first.
bool sleep_until(Clock::time_point t, int wake_fd) {
  for (;;) {
    auto left = t - Clock::now();
    if (left <= Clock::duration::zero()) return true;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    pollfd p{wake_fd, POLLIN, 0};
    int r = ::ppoll(&p, 1, &ts, nullptr);
    if (r > 0) return false;
    if (r < 0 && errno != EINTR) return true;
  }
}

}  // namespace

CameraServer::CameraServer(std::string socket_path, std::unique_ptr<DeviceModel> model,
                           double bandwidth)
    : path_(std::move(socket_path)),
      model_(std::move(model)),
      bandwidth_(bandwidth),
      listen_(listen_unix(path_)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  plugged_ = true;
  thread_ = std::thread([this] { run(); });
}

CameraServer::~CameraServer() {
  stopping_ = true;
  wake();
  thread_.join();
}

void CameraServer::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

bool CameraServer::unplug() {
  std::unique_lock lock(mutex_);
  if (!want_plugged_ && !plugged_) return true;
  want_plugged_ = false;
  wake();
  return changed_.wait_for(lock, kPlugWaitLimit, [&] { return !plugged_; });
}

bool CameraServer::replug() {
  std::unique_lock lock(mutex_);
  if (want_plugged_ && plugged_) return true;
  want_plugged_ = true;
  wake();
  return changed_.wait_for(lock, kPlugWaitLimit, [&] { return plugged_; });
}

bool CameraServer::plugged() const {
  std::lock_guard lock(mutex_);
  return plugged_;
}

void CameraServer::apply_plug_request() {
  bool want;
  {
    std::lock_guard lock(mutex_);
    want = want_plugged_;
  }
  if (!want && listen_) {
    drop_client();
    listen_.reset();
    ::unlink(path_.c_str());
  } else if (want && !listen_) {
    try {
      listen_ = listen_unix(path_);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kelm-simcam: replug: %s\n", e.what());
    }
  }
  std::lock_guard lock(mutex_);
  plugged_ = bool(listen_);
  changed_.notify_all();
}

void CameraServer::run() {
  // The pacing sleeps end when a piece is due on the bus; the kernel's default timer slack (50 us)
  // would let each end later, and the last piece's lateness adds to every transfer.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (!stopping_) {
    pollfd fds[3] = {{wake_fd_.get(), POLLIN, 0}};
    nfds_t n = 1;
    int li = -1, ci = -1;
    if (listen_) {
      li = int(n);
      fds[n++] = {listen_.get(), POLLIN, 0};
    }
    if (client_) {
      ci = int(n);
      fds[n++] = {client_.get(), POLLIN, 0};
    }
    int r = ::poll(fds, n, kPollTickMs);
    if (r <= 0) continue;
    if (fds[0].revents & POLLIN) {
      std::uint64_t count;
      [[maybe_unused]] ssize_t got = ::read(wake_fd_.get(), &count, sizeof count);
      if (!stopping_) apply_plug_request();
      continue;
    }
    if (li >= 0 && (fds[li].revents & POLLIN)) accept_client();
    if (ci >= 0 && client_ && (fds[ci].revents & (POLLIN | POLLHUP | POLLERR))) handle_message();
  }
  drop_client();
  if (listen_) {
    listen_.reset();
    ::unlink(path_.c_str());
  }
}

void CameraServer::accept_client() {
  UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!fd) return;
  if (client_) {
    // One client per camera, as the still-image driver's exclusive open.
    simwire::send_message(fd.get(), Header{Type::Hello, Status::Busy, 0, 0}, nullptr,
                          Clock::now() + kBusyHelloLimit);
    return;
  }
  model_->reset_link();
  pending_.reset();
  if (simwire::send_message(fd.get(), Header{Type::Hello, Status::Ok, 0, 0}, nullptr,
                            Clock::now() + kSendLimit) != Io::Ok)
    return;
  client_ = std::move(fd);
  client_connected_ = true;
}

void CameraServer::drop_client() {
  if (!client_) return;
  client_.reset();
  client_connected_ = false;
  pending_.reset();
  model_->reset_link();
}

void CameraServer::handle_message() {
  const int fd = client_.get(), wake = wake_fd_.get();
  const auto deadline = Clock::now() + kMessageLimit;
  Header h;
  if (simwire::read_header(fd, &h, deadline, wake) != Io::Ok) return drop_client();
  // Payload of everything but a BulkIn request (whose length is the size it wants).
  if (h.type != Type::BulkIn) {
    in_buffer_.resize(h.length);
    if (h.length && simwire::read_exact(fd, in_buffer_.data(), h.length, deadline, wake) != Io::Ok)
      return drop_client();
  }
  switch (h.type) {
    case Type::BulkOut:
      command_at_ = Clock::now();
      if (model_->bulk_out(in_buffer_.data(), in_buffer_.size())) {
        Header done{Type::BulkOutDone, Status::Ok, h.seq, 0};
        if (simwire::send_message(fd, done, nullptr, Clock::now() + kSendLimit, wake) != Io::Ok)
          return drop_client();
      }
      return serve_pending();
    case Type::BulkIn:
      pending_ = PendingIn{h.seq, h.length, Clock::now()};
      return serve_pending();
    case Type::Cancel:
      if (pending_ && pending_->seq == h.seq) pending_.reset();
      return;
    case Type::GetDescriptor: {
      std::vector<std::uint8_t> d;
      std::size_t max = 0;
      if (in_buffer_.size() >= simwire::kDescriptorRequestSize &&
          in_buffer_[0] == proto::kDescriptorString) {
        d = model_->string_descriptor(in_buffer_[1], proto::get_u16(&in_buffer_[2]));
        max = proto::get_u16(&in_buffer_[4]);
      }
      Header reply{Type::DescriptorData, d.empty() ? Status::Stall : Status::Ok, h.seq,
                   std::uint32_t(std::min(d.size(), max))};
      if (simwire::send_message(fd, reply, d.data(), Clock::now() + kSendLimit, wake) != Io::Ok)
        return drop_client();
      return;
    }
    default:
      return drop_client();  // only a device sends the other types
  }
}

void CameraServer::serve_pending() {
  if (!pending_ || !client_) return;
  auto length = model_->next_in_length();
  if (!length) return;  // stays pending until a command queues a reply
  out_buffer_.resize(std::min<std::size_t>(*length, pending_->max));
  auto t = model_->bulk_in(out_buffer_.data(), pending_->max);
  if (!t) return;
  Header h{Type::BulkInData, t->overflow ? Status::Overflow : Status::Ok, pending_->seq,
           std::uint32_t(t->length)};
  const Clock::time_point asked = std::min(pending_->asked, command_at_);
  pending_.reset();
  if (send_paced(h, out_buffer_.data(), asked) != Io::Ok) drop_client();
}

Io CameraServer::send_paced(const Header& h, const std::uint8_t* payload, Clock::time_point asked) {
  const int fd = client_.get(), wake = wake_fd_.get();
  if (bandwidth_ <= 0 || h.length == 0)
    return simwire::send_message(fd, h, payload, Clock::now() + kSendLimit, wake);

  std::uint8_t head[simwire::kHeaderSize];
  simwire::encode_header(h, head);
  if (Io io = simwire::write_all(fd, head, sizeof head, Clock::now() + kSendLimit, wake);
      io != Io::Ok)
    return io;
  // Each piece leaves when the bus would have finished carrying it, so a transfer of n bytes
  // takes n / bandwidth, and back-to-back transfers share the bus.
  const auto start = std::max(asked, bus_free_at_);
  auto at = [&](std::size_t bytes) {
    return start + std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double>(double(bytes) / bandwidth_));
  };
  for (std::size_t off = 0; off < h.length; off += kPaceChunk) {
    std::size_t n = std::min<std::size_t>(kPaceChunk, h.length - off);
    if (!sleep_until(at(off + n), wake)) return Io::Cancelled;
    if (Io io = simwire::write_all(fd, payload + off, n, Clock::now() + kSendLimit, wake);
        io != Io::Ok)
      return io;
  }
  bus_free_at_ = at(h.length);
  return Io::Ok;
}

}  // namespace kelm::sim
