// A host at the wire level: talks to one simulated camera socket the way a USB host talks to the
// device (bulk OUT, bulk IN, string descriptors), for tests of the simulator itself and of code
// that needs raw device access. Not thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera_protocol.h"
#include "sim_wire.h"

namespace kelm::test {

class WireClient {
 public:
  using Ms = std::chrono::milliseconds;

  // Connects and reads the greeting; check connected() or hello().
  explicit WireClient(const std::string& socket_path);
  ~WireClient();
  WireClient(const WireClient&) = delete;
  WireClient& operator=(const WireClient&) = delete;

  // True when the socket is open and the camera greeted with Ok (not Busy).
  bool connected() const { return fd_ >= 0 && hello_ == simwire::Status::Ok; }
  std::optional<simwire::Status> hello() const { return hello_; }
  int fd() const { return fd_; }
  void close();

  // One bulk OUT transfer. Ok when the device accepted it; Timeout when it did not within limit.
  simwire::Io write(const std::vector<std::uint8_t>& packet, Ms limit = Ms(1000));

  struct In {
    simwire::Io io = simwire::Io::Error;
    simwire::Status status = simwire::Status::Ok;  // Overflow: the device had more than `max`
    std::vector<std::uint8_t> data;
  };
  // One bulk IN transfer of at most `max` bytes; a request that times out is cancelled.
  In read(std::size_t max, Ms limit = Ms(1000));
  // Sends a bulk IN request and returns without waiting (for tests of pending requests).
  std::uint32_t request_in(std::size_t max);
  // Waits for the answer to request `seq`, skipping answers to others.
  In await_in(std::uint32_t seq, Ms limit);
  void cancel(std::uint32_t seq);

  // String descriptor (type 3); nullopt when the device stalls or the link fails.
  std::optional<std::vector<std::uint8_t>> string_descriptor(std::uint8_t index,
                                                             std::uint16_t language,
                                                             std::uint16_t max = 255,
                                                             Ms limit = Ms(1000));

  // Command packets as the library builds them.
  static std::vector<std::uint8_t> frame_packet(const proto::WireRequest& r);
  static std::vector<std::uint8_t> command_packet(std::uint32_t command, std::uint32_t value,
                                                  std::uint8_t byte36, std::uint8_t byte39);
  // Full-sensor-style request with the usual settings: gains 44, wire exposure 70, colour
  // offsets on with zero offsets.
  static proto::WireRequest request(std::uint32_t width, std::uint32_t height,
                                    std::uint32_t offset_h = 0, std::uint32_t offset_v = 0);

  // Frame exchange: command, 64-byte reply, then the announced data (at most max bytes).
  struct Frame {
    simwire::Io io = simwire::Io::Error;  // first failure, or Ok
    std::vector<std::uint8_t> reply;
    std::size_t announced = 0;
    std::vector<std::uint8_t> data;
    simwire::Status data_status = simwire::Status::Ok;
  };
  Frame frame(const proto::WireRequest& r, std::size_t max = proto::kMaxAnnouncedLength,
              Ms limit = Ms(10000));
  // Register-style or bit exchange: command, then one reply of up to reply_max bytes.
  In command(std::uint32_t command, std::uint32_t value, std::uint8_t byte36, std::uint8_t byte39,
             std::size_t reply_max = proto::kRegisterReplyLength, Ms limit = Ms(5000));

 private:
  // Reads messages until the one of type `type` answering `seq`; others are skipped.
  simwire::Io await(simwire::Type type, std::uint32_t seq, simwire::Clock::time_point deadline,
                    simwire::Header* h, std::vector<std::uint8_t>* payload);

  int fd_ = -1;
  std::optional<simwire::Status> hello_;
  std::uint32_t next_seq_ = 1;
};

}  // namespace kelm::test
