/*
 * Implements the simulated camera behind DeviceModel. Each bulk OUT packet is decoded under one
 * mutex as a register, focus, light, bit or frame command, and its answer is appended to a queue
 * of pending IN transfers. A frame entry stores the request plus a snapshot of the optics, LED
 * level and noise seed, and bulk_in renders the pixels only when the host reads them, straight
 * into its buffer. An injected fault is counted down once per OUT transfer and reshapes what that
 * transfer queues.
 */
#include "device_model.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "camera_protocol.h"
#include "frame_renderer.h"
#include "scene.h"
#include "sensor_planes.h"

namespace kelm::sim {
namespace {

constexpr std::uint8_t kStringManufacturer = 1;
constexpr std::uint8_t kStringProduct = 2;
// With 126 characters the descriptor is 2 + 2 * 126 = 254 bytes, which still fits.
constexpr std::size_t kMaxStringChars = 126;  // bLength is one byte

// One bulk IN transfer waiting for the host. Frames are rendered when the host reads them, straight
// into its buffer, from what the device saw when the command arrived.
struct Queued {
  enum class Kind { Bytes, Frame, Random } kind = Kind::Bytes;
  // The size next_in_length reports. For a frame this is the announced length, or half of it under
  // Truncate, not Width x Height.
  std::size_t length = 0;
  std::vector<std::uint8_t> bytes;  // Bytes
  proto::WireRequest request;       // Frame
  OpticalState optics;              // Frame
  int led = 0;                      // Frame
  std::uint64_t seed = 0;           // Frame noise, Random content
};

void fill_random(std::uint8_t* dst, std::size_t n, std::uint64_t seed) {
  for (std::size_t i = 0; i < n; i += 8) {
    seed = mix64(seed);
    std::size_t k = std::min<std::size_t>(8, n - i);
    std::memcpy(dst + i, &seed, k);
  }
}

}  // namespace

struct DeviceModel::Impl {
  explicit Impl(const ModelConfig& c)
      : config(c),
        serial(c.serial.empty() ? "KELMSIM-" + std::to_string(c.index) : c.serial),
        scene(Scene::load(c.scene, c.seed)),
        planes(*scene, c.vignetting),
        noise(c.seed),
        hot(place_hot_pixels(c.hot_pixels, c.seed)),
        focus(std::clamp(c.focus_start, kFocusMin, kFocusMax)),
        entropy(std::random_device{}()) {
    // Width and height read as the full sensor until the first frame command overwrites them.
    regs[proto::kRegWidth] = proto::kSensorWidth;
    regs[proto::kRegHeight] = proto::kSensorHeight;
    // The picture at power-up is drawn now (a large part of a second for the chart), so the
    // first frame is served as fast as any other.
    planes.get(optics_for(0));
  }

  // Everything below runs with `mutex` held.
  Fault take_fault();
  void queue_reply(std::vector<std::uint8_t> reply, Fault fault);
  void frame_command(const std::uint8_t* packet, Fault fault);
  std::uint8_t bit_operation(std::uint32_t op);
  std::uint64_t next_seed(const std::uint8_t* packet);
  OpticalState optics_for(std::uint8_t control) const;

  mutable std::mutex mutex;  // guards every member below; the model takes no other lock
  const ModelConfig config;
  const std::string serial;
  const std::unique_ptr<Scene> scene;
  SensorPlanes planes;
  const NoiseTable noise;
  const std::vector<HotPixel> hot;
  ResponseTables response;  // scratch, rebuilt for each frame

  // Pending IN transfers in order: bulk_in pops the front and reset_link clears them all.
  std::deque<Queued> queue;
  std::array<std::uint16_t, 256> regs{};
  // Kept within [kFocusMin, kFocusMax] by the constructor's clamp and the focus command.
  int focus;
  int led = 0;
  bool armed = false;
  // Set by trigger_card and cleared by the Ack bit operation. `cards` counts triggers, is never
  // reset, and feeds both optics and the deterministic seed.
  bool card = false;
  int cards = 0;
  Fault fault = Fault::None;
  // The number of further OUT transfers that `fault` still applies to.
  int fault_left = 0;
  bool recording = false;
  std::vector<std::vector<std::uint8_t>> record;
  // Seeded from std::random_device. The non-deterministic seeds come from it plus the `frames`
  // counter, which grows by one per draw.
  std::uint64_t entropy;
  std::uint64_t frames = 0;
};

// Hands out the injected fault for one OUT transfer. For example, inject_fault(Drop, 2) hits the
// next two transfers and then reverts to None.
Fault DeviceModel::Impl::take_fault() {
  if (fault_left <= 0) return Fault::None;
  Fault f = fault;
  if (--fault_left == 0) fault = Fault::None;
  return f;
}

// Reshapes a byte reply for the fault. Drop queues nothing, so the host's read times out. Truncate
// halves the reply (5 bytes become 2). Oversize doubles it with zero padding. Garbage keeps the
// size but randomises every byte.
void DeviceModel::Impl::queue_reply(std::vector<std::uint8_t> reply, Fault f) {
  switch (f) {
    case Fault::Drop: return;
    case Fault::Truncate: reply.resize(reply.size() / 2); break;
    case Fault::Oversize: reply.resize(reply.size() * 2); break;
    case Fault::Garbage: fill_random(reply.data(), reply.size(), next_seed(nullptr)); break;
    default: break;
  }
  Queued q;
  q.length = reply.size();
  q.bytes = std::move(reply);
  queue.push_back(std::move(q));
}

std::uint64_t DeviceModel::Impl::next_seed(const std::uint8_t* packet) {
  // Without determinism, or without a packet, each call mixes in a fresh counter value, so no two
  // seeds repeat.
  if (!config.deterministic || !packet) return mix64(entropy + ++frames);
  // Same request in the same state: same seed, so the same frame.
  std::uint64_t h = mix64(config.seed);
  // Hashes each whole 32-bit word of the request part of the packet.
  for (std::size_t i = proto::kOffRequest; i + 4 <= proto::kFramePacketLength; i += 4)
    h = mix64(h ^ proto::get_u32(packet + i));
  return mix64(h ^ (std::uint64_t(focus) << 32) ^ (std::uint64_t(led) << 16) ^
               std::uint64_t(card ? cards : 0));
}

// Defocus is the distance from the sharp position: focus 150 with focus_at 200 gives 50. The card
// number counts only while a card is present.
OpticalState DeviceModel::Impl::optics_for(std::uint8_t control) const {
  OpticalState s;
  s.magnification = magnification_of(control);
  s.card = card ? cards : 0;
  s.defocus = std::abs(focus - config.focus_at);
  s.readout = readout_of(control);
  return s;
}

void DeviceModel::Impl::frame_command(const std::uint8_t* packet, Fault f) {
  Queued frame;
  frame.kind = Queued::Kind::Frame;
  frame.request = proto::decode_request(packet);
  const auto& r = frame.request;
  // The registers follow the request even when the reply is later dropped.
  regs[proto::kRegOffsetH] = std::uint16_t(r.offset_h);
  regs[proto::kRegOffsetV] = std::uint16_t(r.offset_v);
  regs[proto::kRegWidth] = std::uint16_t(r.width);
  regs[proto::kRegHeight] = std::uint16_t(r.height);

  // Computed in 64 bits so a large Width x Height cannot wrap before being capped at
  // kMaxAnnouncedLength.
  const std::uint64_t pixels = std::uint64_t(r.width) * r.height;
  std::uint16_t code = proto::encode_frame_length(
      std::uint32_t(std::min<std::uint64_t>(pixels, proto::kMaxAnnouncedLength)));
  // Oversize announces the maximum whatever the window; render_frame zero-fills the bytes past
  // Width x Height.
  if (f == Fault::Oversize) code = proto::encode_frame_length(proto::kMaxAnnouncedLength);

  std::vector<std::uint8_t> reply(proto::kFrameReplyLength, 0);
  if (f == Fault::Garbage) {
    // Random reply, then as much random data as its length field announces.
    fill_random(reply.data(), reply.size(), next_seed(nullptr));
    Queued noise_data;
    noise_data.kind = Queued::Kind::Random;
    // The random data is exactly as long as the random length field announces, so the host reads
    // what it was told. The reply passes Fault::None so it is not reshaped a second time.
    noise_data.length = proto::decode_frame_length(proto::get_u16(reply.data()));
    noise_data.seed = next_seed(nullptr);
    queue_reply(std::move(reply), Fault::None);
    queue.push_back(std::move(noise_data));
    return;
  }
  // Drop leaves nothing queued, although the registers above were already changed.
  if (f == Fault::Drop) return;
  proto::put_u16(reply.data(), code);
  queue_reply(std::move(reply), Fault::None);

  // Decoded from the code itself, so the frame's length equals what the reply announced.
  const std::size_t announced = proto::decode_frame_length(code);
  frame.length = f == Fault::Truncate ? announced / 2 : announced;
  // The optics, LED level and seed are captured now, so focus or light changes before the host
  // reads do not alter this frame.
  frame.optics = optics_for(r.control);
  frame.led = led;
  frame.seed = next_seed(packet);
  queue.push_back(std::move(frame));
}

// The card-detection handshake. Poll reports a card only while armed and a card is present. Ack
// clears the card but not the count. Unknown commands answer 0.
std::uint8_t DeviceModel::Impl::bit_operation(std::uint32_t op) {
  switch (op) {
    case proto::kBitArm: armed = true; return 0;
    case proto::kBitPoll: return armed && card ? proto::kCardPresent : 0;
    case proto::kBitAck: card = false; return 0;
    case proto::kBitEnd: armed = false; return 0;
    default: return 0;  // not a bit operation this device knows
  }
}

DeviceModel::DeviceModel(const ModelConfig& config) : impl_(std::make_unique<Impl>(config)) {}
DeviceModel::~DeviceModel() = default;

bool DeviceModel::bulk_out(const std::uint8_t* data, std::size_t n) {
  std::lock_guard lock(impl_->mutex);
  Impl& d = *impl_;
  // One fault is consumed per OUT transfer, before anything else. Timeout returns false without
  // recording the packet or changing any state.
  const Fault f = d.take_fault();
  if (f == Fault::Timeout) return false;
  if (d.recording) d.record.emplace_back(data, data + n);

  // Short packets read as zero past their end.
  std::uint8_t packet[proto::kFramePacketLength] = {};
  // Longer packets are cut to kFramePacketLength.
  std::memcpy(packet, data, std::min(n, sizeof packet));
  const std::uint32_t command = proto::get_u32(packet + proto::kOffCommand);
  const std::uint32_t value = proto::get_u32(packet + proto::kOffValue);
  const std::uint8_t reg = packet[proto::kOffRegister];

  if (command == proto::kCmdFrame) {
    d.frame_command(packet, f);
    return true;
  }
  std::vector<std::uint8_t> reply;
  std::uint16_t result = 0;
  switch (command) {
    case proto::kCmdRegister:
      // `reg` is one byte, so it always indexes within the 256 registers. A read just returns the
      // current value.
      if (packet[proto::kOffDirection] == proto::kDirectionWrite) d.regs[reg] = std::uint16_t(value);
      result = d.regs[reg];
      break;
    case proto::kCmdFocus: {
      // Steps are capped, then the position is clamped to the travel: focus 990 moved forward by
      // 50 gives 1000. Any other `reg` leaves focus unchanged but still reports it.
      int steps = int(std::min<std::uint32_t>(value, proto::kMaxFocusSteps));
      if (reg == proto::kMotorForward) d.focus = std::min(kFocusMax, d.focus + steps);
      if (reg == proto::kMotorBackward) d.focus = std::max(kFocusMin, d.focus - steps);
      result = std::uint16_t(d.focus);
      break;
    }
    case proto::kCmdLight:
      if (reg == proto::kLightRegister)
        d.led = int(std::min<std::uint32_t>(value, proto::kMaxLightLevel));
      result = std::uint16_t(d.led);
      break;
    // Every unrecognised command is answered as a bit operation, with the short bit reply.
    default:
      reply.assign(proto::kBitReplyLength, 0);
      reply[proto::kOffBitResult] = d.bit_operation(command);
      d.queue_reply(std::move(reply), f);
      return true;
  }
  reply.assign(proto::kRegisterReplyLength, 0);
  // The result field is always 0; the value goes in the status field.
  proto::put_u32(reply.data() + proto::kOffReplyResult, 0);
  proto::put_u32(reply.data() + proto::kOffReplyStatus, result);
  d.queue_reply(std::move(reply), f);
  return true;
}

std::optional<std::size_t> DeviceModel::next_in_length() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->queue.empty()) return std::nullopt;
  return impl_->queue.front().length;
}

// The front transfer is popped even when it does not fit. For example, length 1000 with capacity
// 512 writes 512 bytes, sets overflow and discards the rest.
std::optional<InTransfer> DeviceModel::bulk_in(std::uint8_t* dst, std::size_t capacity) {
  std::lock_guard lock(impl_->mutex);
  Impl& d = *impl_;
  if (d.queue.empty()) return std::nullopt;
  Queued q = std::move(d.queue.front());
  d.queue.pop_front();
  InTransfer t{std::min(q.length, capacity), q.length > capacity};
  switch (q.kind) {
    case Queued::Kind::Bytes:
      if (t.length) std::memcpy(dst, q.bytes.data(), t.length);
      break;
    case Queued::Kind::Random: fill_random(dst, t.length, q.seed); break;
    case Queued::Kind::Frame: {
      // Rendering runs under the mutex and rebuilds the shared scratch `response` for this frame's
      // request and LED level.
      auto plane = d.planes.get(q.optics);
      d.response = make_response(q.request, q.led);
      FrameJob job;
      job.plane = plane.get();
      job.origin = window_origin(q.request);
      job.width = q.request.width;
      job.height = q.request.height;
      job.response = &d.response;
      job.noise = d.config.noise ? &d.noise : nullptr;
      job.noise_seed = q.seed;
      job.hot_pixels = &d.hot;
      job.readout = q.optics.readout;
      render_frame(job, dst, t.length);
      break;
    }
  }
  return t;
}

std::vector<std::uint8_t> DeviceModel::string_descriptor(std::uint8_t index,
                                                         std::uint16_t /*language*/) const {
  std::lock_guard lock(impl_->mutex);
  // Index 0 lists a single language, US English.
  if (index == 0) {
    return {4, proto::kDescriptorString, std::uint8_t(proto::kLanguageEnUs),
            std::uint8_t(proto::kLanguageEnUs >> 8)};
  }
  std::string text;
  if (index == kStringManufacturer)
    text = "Kelm";
  else if (index == kStringProduct)
    text = "Kelm simulated camera";
  else if (index == proto::kSerialDescriptorIndex)
    text = impl_->serial;
  else
    return {};
  text.resize(std::min(text.size(), kMaxStringChars));
  // Every language gets the same English strings.
  std::vector<std::uint8_t> d{std::uint8_t(2 + 2 * text.size()), proto::kDescriptorString};
  for (char c : text) {
    d.push_back(std::uint8_t(c));
    d.push_back(0);
  }
  return d;
}

// Only pending IN transfers go; registers, focus, card state and any injected fault stay.
void DeviceModel::reset_link() {
  std::lock_guard lock(impl_->mutex);
  impl_->queue.clear();
}

void DeviceModel::trigger_card() {
  std::lock_guard lock(impl_->mutex);
  impl_->card = true;
  ++impl_->cards;
}

// A kind of None or a count of zero or below clears any pending fault.
void DeviceModel::inject_fault(Fault kind, int exchanges) {
  std::lock_guard lock(impl_->mutex);
  impl_->fault = exchanges > 0 ? kind : Fault::None;
  impl_->fault_left = kind == Fault::None ? 0 : std::max(0, exchanges);
}

int DeviceModel::focus_position() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->focus;
}

// Reads the const config, so no lock is taken.
int DeviceModel::in_focus_position() const { return impl_->config.focus_at; }

int DeviceModel::led_level() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->led;
}

std::uint16_t DeviceModel::register_value(std::uint8_t reg) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->regs[reg];
}

bool DeviceModel::card_detection_armed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->armed;
}

bool DeviceModel::card_present() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->card;
}

int DeviceModel::cards_triggered() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->cards;
}

std::string DeviceModel::serial() const { return impl_->serial; }

void DeviceModel::set_recording(bool on) {
  std::lock_guard lock(impl_->mutex);
  impl_->recording = on;
  // Switching on starts a fresh record. Switching off keeps the record for recorded().
  if (on) impl_->record.clear();
}

std::vector<std::vector<std::uint8_t>> DeviceModel::recorded() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, taken under the lock.
  return impl_->record;
}

}  // namespace kelm::sim
