#include "device_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "trace.h"

namespace kelm {

namespace {

using std::chrono::milliseconds;
namespace P = proto;

// After a timed-out exchange its reply may still arrive; before the next command such leftovers
// are read away in short reads, never for longer than this in total.
constexpr milliseconds kStaleReadLimit{20};
constexpr milliseconds kStaleDrainBudget{250};
constexpr std::size_t kStaleReadChunk = 1u << 16;

}  // namespace

DeviceSession::DeviceSession() : DeviceSession(default_backends()) {}

DeviceSession::DeviceSession(BackendList backends) : backends_(std::move(backends)) {}

DeviceSession::~DeviceSession() { close(); }

std::vector<DeviceSession::Candidate> DeviceSession::candidates() {
  std::vector<Candidate> all;
  for (auto& backend : backends_) {
    if (!backend) continue;
    for (auto& c : backend->enumerate()) all.push_back(Candidate{backend.get(), std::move(c)});
  }
  return all;
}

std::unique_ptr<DeviceLink> DeviceSession::open_link(const Candidate& c, std::string* why) {
  if (cancelled()) {
    *why = "cancelled";
    return nullptr;
  }
  const OpenLimits limits{std::chrono::steady_clock::now() + kOpenLimit, cancel_signal_.fd()};
  return c.backend->open(c.which, limits, why);
}

void DeviceSession::adopt(std::unique_ptr<DeviceLink> link, std::unique_ptr<CameraLock> lock,
                         const std::string& identity, const SerialText& serial) {
  {
    std::lock_guard cancel_guard(cancel_mutex_);
    link_ = std::move(link);
    if (cancelled_) link_->cancel();
  }
  lock_ = std::move(lock);
  identity_ = identity;
  serial_ = serial;
  stale_possible_ = false;
}

KelmStatus DeviceSession::open(int* index) {
  std::lock_guard guard(link_mutex_);
  if (link_) return KELM_ERR_ALREADY_OPEN;
  if (index) *index = 0;
  device_count_ = 0;
  const auto all = candidates();
  const std::size_t last = std::min<std::size_t>(all.size(), P::kMaxDeviceIndex + 1);
  for (std::size_t i = 0; i < last; ++i) {
    const Candidate& c = all[i];
    std::string why;
    auto link = open_link(c, &why);
    if (!link) {
      KELM_TRACE("index %zu (%s): cannot open: %s", i, c.which.description.c_str(), why.c_str());
      continue;
    }
    const SerialText serial = read_serial(*link);
    ++device_count_;
    auto lock = CameraLock::try_acquire(c.which.identity, &why);
    if (!lock) {
      KELM_TRACE("index %zu (%s): skipped: %s", i, c.which.description.c_str(), why.c_str());
      continue;  // the link closes here
    }
    adopt(std::move(link), std::move(lock), c.which.identity, serial);
    owned_identity_ = c.which.identity;
    owned_serial_ = serial;
    if (index) *index = static_cast<int>(i);
    KELM_TRACE("opened index %zu (%s), serial \"%s\"", i, c.which.description.c_str(), serial_.data());
    return KELM_OK;
  }
  KELM_TRACE("no free camera among %zu candidates", all.size());
  return KELM_ERR_NO_DEVICE;
}

DeviceSession::SerialText DeviceSession::read_serial(DeviceLink& link) {
  SerialText text{};
  std::uint8_t raw[P::kSerialDescriptorBuffer] = {};
  std::size_t got = 0;
  if (!link.string_descriptor(P::kSerialDescriptorIndex, P::kLanguageEnUs, raw, sizeof raw, &got))
    return text;
  got = std::min(got, sizeof raw);
  const int units = (int(raw[0]) - 2) / 2;
  // Only the low byte of each UTF-16 unit, and only units that lie within what arrived.
  for (int i = 0; i < units && i < int(text.size()) - 1; ++i) {
    const std::size_t at = 2 + 2 * std::size_t(i);
    if (at >= got) break;
    text[std::size_t(i)] = static_cast<char>(raw[at]);
  }
  return text;
}

KelmStatus DeviceSession::close() {
  std::lock_guard guard(link_mutex_);
  close_locked();
  return KELM_OK;
}

void DeviceSession::close_locked() {
  device_count_ = 0;
  std::unique_ptr<DeviceLink> closing;
  {
    std::lock_guard cancel_guard(cancel_mutex_);
    closing = std::move(link_);
  }
  if (closing) KELM_TRACE("closing %s", identity_.c_str());
  // Outside cancel_mutex_: closing may wait briefly for the device, and cancel() must not.
  closing.reset();
  lock_.reset();  // after the link: the next owner must find the device free
  identity_.clear();
}

// Only the camera this session owns: the same identity (bus and port path, or socket) and,
// when it reported one, the same serial. Anything else would mix two cameras' frames in one view
// or recording.
KelmStatus DeviceSession::reopen() {
  std::lock_guard guard(link_mutex_);
  close_locked();
  if (owned_identity_.empty()) return KELM_OK;  // never opened: there is nothing to go back to
  for (const Candidate& c : candidates()) {
    if (c.which.identity != owned_identity_) continue;
    std::string why;
    auto link = open_link(c, &why);
    if (!link) {
      KELM_TRACE("reopen %s: cannot open: %s", c.which.description.c_str(), why.c_str());
      return KELM_OK;
    }
    const SerialText serial = read_serial(*link);
    ++device_count_;
    if (owned_serial_[0] != '\0' && serial != owned_serial_) {
      KELM_TRACE("reopen %s: serial \"%s\" is not this handle's camera \"%s\": not taken",
                 c.which.description.c_str(), serial.data(), owned_serial_.data());
      return KELM_OK;
    }
    auto lock = CameraLock::try_acquire(c.which.identity, &why);
    if (!lock) {
      KELM_TRACE("reopen %s: %s", c.which.description.c_str(), why.c_str());
      return KELM_OK;
    }
    adopt(std::move(link), std::move(lock), c.which.identity, serial);
    KELM_TRACE("reopened %s", c.which.description.c_str());
    return KELM_OK;
  }
  KELM_TRACE("reopen: %s is not back: the link stays closed", owned_identity_.c_str());
  return KELM_OK;
}

bool DeviceSession::is_open() const {
  std::lock_guard guard(link_mutex_);
  return link_ != nullptr;
}

int DeviceSession::device_count() const {
  std::lock_guard guard(link_mutex_);
  return device_count_;
}

void DeviceSession::serial_text(char* out) const {
  std::lock_guard guard(link_mutex_);
  const std::size_t n = ::strnlen(serial_.data(), serial_.size() - 1);
  std::memcpy(out, serial_.data(), n);
  out[n] = '\0';
}

std::string DeviceSession::identity() const {
  std::lock_guard guard(link_mutex_);
  return identity_;
}

void DeviceSession::cancel() {
  std::lock_guard guard(cancel_mutex_);
  cancelled_ = true;
  cancel_signal_.raise();
  if (link_) link_->cancel();
}

void DeviceSession::resume() {
  std::lock_guard guard(cancel_mutex_);
  cancelled_ = false;
  cancel_signal_.clear();
  if (link_) link_->resume();
}

bool DeviceSession::cancelled() const {
  std::lock_guard guard(cancel_mutex_);
  return cancelled_;
}

void DeviceSession::set_header() {
  P::put_u16(packet_.data() + P::kOffBodyLength, static_cast<std::uint16_t>(P::kBodyLength));
  packet_[P::kOffTag] = P::kHeaderTag;
  packet_[P::kOffTag + 1] = 0;
}

std::uint8_t* DeviceSession::scratch(std::size_t n) {
  if (scratch_.size() < n) scratch_.resize(n);
  return scratch_.data();
}

void DeviceSession::drain_stale() {
  if (!stale_possible_) return;
  stale_possible_ = false;
  const auto until = std::chrono::steady_clock::now() + kStaleDrainBudget;
  std::uint8_t* sink = scratch(kStaleReadChunk);
  while (std::chrono::steady_clock::now() < until) {
    std::size_t got = 0;
    LinkStatus s = link_->read(sink, kStaleReadChunk, &got, kStaleReadLimit);
    if (s != LinkStatus::Ok && s != LinkStatus::Overflow) break;
    KELM_TRACE("dropped %zu bytes of a late reply", got);
  }
}

LinkStatus DeviceSession::send(std::size_t packet_length) {
  drain_stale();
  LinkStatus s = link_->write(packet_.data(), packet_length, milliseconds(P::kWriteLimitMs));
  if (s != LinkStatus::Ok) {
    KELM_TRACE("command %u: write failed: %s", P::get_u32(packet_.data() + P::kOffCommand),
               link_status_name(s));
    if (s == LinkStatus::Timeout || s == LinkStatus::Cancelled) stale_possible_ = true;
  }
  return s;
}

LinkStatus DeviceSession::receive(std::uint8_t* dst, std::size_t capacity, std::size_t* got,
                                 int limit_ms) {
  LinkStatus s = link_->read(dst, capacity, got, milliseconds(limit_ms));
  if (s == LinkStatus::Timeout || s == LinkStatus::Cancelled) stale_possible_ = true;
  if (s != LinkStatus::Ok)
    KELM_TRACE("read of %zu bytes failed after %zu: %s", capacity, *got, link_status_name(s));
  return s;
}

KelmStatus DeviceSession::frame_command(FrameRequest& request, std::size_t capacity) {
  const std::uint64_t frame = request_capacity(request);
  if (frame == 0 || frame > capacity) return KELM_ERR_ARGUMENT;
  std::lock_guard guard(link_mutex_);
  if (!link_) return KELM_ERR_NO_DEVICE;
  request.InternalUser |= P::kInternalColourOffsets;
  set_header();
  P::put_u32(packet_.data() + P::kOffCommand, P::kCmdFrame);
  P::put_u32(packet_.data() + P::kOffValue, 0);
  P::encode_request(to_wire(request), packet_.data());
  KELM_TRACE("frame %dx%d at %d,%d exposure %d gain %d,%d,%d control 0x%x internal 0x%x",
             request.info.Width, request.info.Height, request.info.OffsetH, request.info.OffsetV,
             request.info.Exposure, request.info.Gain[0], request.info.Gain[1], request.info.Gain[2],
             request.info.Control, request.InternalUser);
  // A packet the device did not take gets no reply: waiting for one would only add a time-out
  // and risk taking a late reply to an earlier command as this one's.
  if (send(P::kFramePacketLength) != LinkStatus::Ok) return KELM_ERR_WRITE;

  std::uint8_t reply[P::kFrameReplyLength];
  std::size_t got = 0;
  if (receive(reply, sizeof reply, &got, P::kReplyLimitMs) != LinkStatus::Ok) return KELM_ERR_READ;
  if (got != sizeof reply) {
    KELM_TRACE("frame reply of %zu bytes", got);
    return KELM_ERR_READ;
  }
  return read_frame_data(request, capacity, P::decode_frame_length(P::get_u16(reply)));
}

// The data arrives in one read of the announced length, and the frame is its first Width x
// Height bytes. Announcements above 0x7FFF bytes come in 256-byte units, and a device may pad
// its reply further: any announcement up to kLargestFrameBytes (the view's raw buffer) is taken,
// into the buffer when it holds it, else into scratch memory with the frame copied out. A shorter
// announcement (an incomplete frame) or a larger one is refused, and its data read away so the
// next command starts clean.
KelmStatus DeviceSession::read_frame_data(FrameRequest& request, std::size_t capacity,
                                         std::uint32_t announced) {
  const std::uint64_t frame = request_capacity(request);
  auto* dst = request.info.Buffer;
  if (announced < frame || announced > kLargestFrameBytes) {
    KELM_TRACE("frame reply announces %u bytes for a frame of %llu: refused", announced,
               static_cast<unsigned long long>(frame));
    std::size_t got = 0;
    if (announced > 0) receive(scratch(announced), announced, &got, P::kFrameDataLimitMs);
    return KELM_ERR_READ;
  }
  std::uint8_t* into = announced > capacity ? scratch(announced) : dst;
  std::size_t got = 0;
  if (receive(into, announced, &got, P::kFrameDataLimitMs) != LinkStatus::Ok) return KELM_ERR_READ;
  if (got != announced) {
    KELM_TRACE("frame data short: %zu of %u bytes", got, announced);
    return KELM_ERR_READ;
  }
  if (into != dst) std::memcpy(dst, into, static_cast<std::size_t>(frame));
  return KELM_OK;
}

KelmStatus DeviceSession::register_command(std::uint32_t code, int reg, std::uint16_t* value,
                                          bool write) {
  std::lock_guard guard(link_mutex_);
  if (!link_) return KELM_ERR_NO_DEVICE;
  set_header();
  P::put_u32(packet_.data() + P::kOffCommand, code);
  P::put_u32(packet_.data() + P::kOffValue, *value);
  packet_[P::kOffRegister] = static_cast<std::uint8_t>(reg);
  packet_[P::kOffDirection] = write ? P::kDirectionWrite : P::kDirectionRead;
  if (send(P::kShortPacketLength) != LinkStatus::Ok) return KELM_ERR_WRITE;
  std::uint8_t reply[P::kRegisterReplyLength];
  std::size_t got = 0;
  if (receive(reply, sizeof reply, &got, P::kReplyLimitMs) != LinkStatus::Ok ||
      got != sizeof reply)
    return KELM_ERR_READ;
  KELM_TRACE("command %u register %d: Result 0x%x, Status 0x%x", code, reg & 0xFF,
             P::get_u32(reply + P::kOffReplyResult), P::get_u32(reply + P::kOffReplyStatus));
  *value = P::get_u16(reply + P::kOffReplyValue);
  return KELM_OK;
}

KelmStatus DeviceSession::send_focus(FocusCommand command) {
  return register_command(P::kCmdFocus, command.motor, &command.steps, false);
}

KelmStatus DeviceSession::send_light(std::uint16_t level) {
  return register_command(P::kCmdLight, P::kLightRegister, &level, false);
}

KelmStatus DeviceSession::bit_command(int value, std::uint8_t* result, int command) {
  std::lock_guard guard(link_mutex_);
  if (!link_) return KELM_ERR_NO_DEVICE;
  set_header();
  P::put_u32(packet_.data() + P::kOffCommand, static_cast<std::uint32_t>(command) & 0xFF);
  P::put_u32(packet_.data() + P::kOffValue, static_cast<std::uint32_t>(value) & 0xFF);
  if (send(P::kShortPacketLength) != LinkStatus::Ok) return KELM_ERR_WRITE;
  std::uint8_t reply[P::kBitReplyLength];
  std::size_t got = 0;
  if (receive(reply, sizeof reply, &got, P::kBitReplyLimitMs) != LinkStatus::Ok ||
      got != sizeof reply)
    return KELM_ERR_READ;
  *result = reply[P::kOffBitResult];
  KELM_TRACE("bit operation %d: 0x%x", command & 0xFF, *result);
  // Still under the link lock: no command may reach the device during its pause.
  std::this_thread::sleep_for(milliseconds(P::kBitPauseMs));
  return KELM_OK;
}

}  // namespace kelm
