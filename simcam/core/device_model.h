// The simulated camera as a device: it takes bulk OUT transfers (command packets), queues the
// bulk IN transfers it answers with, and serves its string descriptors. Transport-free, so the
// socket server (kelm-simcam) and in-process test harnesses (an emulated USB device) wrap the
// same model. Thread-safe: run-time control may come from another thread than the transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelm::sim {

enum class Fault {
  None,
  Timeout,   // the command packet is not accepted: the host's write times out
  Drop,      // the command is accepted but no reply is sent: the host's read times out
  Truncate,  // frame data is shorter than the length the reply announced
  Oversize,  // the reply announces (and sends) more data than the request's Width x Height
  Garbage,   // reply bytes are random (the frame reply's length field included)
};

struct ModelConfig {
  int index = 0;
  std::string serial;                 // empty: "KELMSIM-<index>"
  std::string scene = "chart";        // "chart", "grey" or an image file
  bool deterministic = false;         // same request, same frame
  bool noise = false;                 // temporal read noise
  int hot_pixels = 0;                 // stuck-high pixels at fixed places
  bool vignetting = false;            // brightness falls towards the corners
  int focus_at = 200;                 // motor position at which the scene is sharp
  int focus_start = 0;                // motor position at power-up
  std::uint64_t seed = 1;
};

// Focus motor travel.
inline constexpr int kFocusMin = 0;
inline constexpr int kFocusMax = 1000;

struct InTransfer {
  std::size_t length = 0;  // bytes written to the destination
  bool overflow = false;   // the device had more than the destination's capacity
};

class DeviceModel {
 public:
  // Throws std::runtime_error when the scene file cannot be read.
  explicit DeviceModel(const ModelConfig& config);
  ~DeviceModel();
  DeviceModel(const DeviceModel&) = delete;
  DeviceModel& operator=(const DeviceModel&) = delete;

  // A bulk OUT transfer from the host. False: not accepted (injected time-out).
  bool bulk_out(const std::uint8_t* data, std::size_t n);
  // Length of the next queued IN transfer; nullopt when nothing is queued.
  std::optional<std::size_t> next_in_length() const;
  // Pops the next queued IN transfer into dst (at most capacity bytes); nullopt when nothing is
  // queued, in which case the host waits until its time limit.
  std::optional<InTransfer> bulk_in(std::uint8_t* dst, std::size_t capacity);
  // Raw string descriptor for (index, language); empty when the device stalls the request.
  std::vector<std::uint8_t> string_descriptor(std::uint8_t index, std::uint16_t language) const;
  // The host went away (connection closed, device reset): queued replies are dropped.
  void reset_link();

  // Run-time control.
  void trigger_card();
  void inject_fault(Fault kind, int exchanges);

  // Inspection, for tests and the control socket.
  int focus_position() const;
  int in_focus_position() const;
  int led_level() const;
  std::uint16_t register_value(std::uint8_t reg) const;
  bool card_detection_armed() const;
  bool card_present() const;
  int cards_triggered() const;
  std::string serial() const;
  void set_recording(bool on);                          // keep every OUT transfer
  std::vector<std::vector<std::uint8_t>> recorded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelm::sim
