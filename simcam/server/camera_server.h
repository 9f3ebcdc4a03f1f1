// Serves one simulated camera on DIR/usbscan<i>: one client at a time, the wire framing of
// sim_wire.h, bulk IN data paced to a bus bandwidth, and unplug/replug on request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_model.h"
#include "sim_wire.h"
#include "unique_fd.h"

namespace kelm::sim {

class CameraServer {
 public:
  // bandwidth: bytes per second of bulk IN data, 0 for unlimited. Binds the socket at once
  // (throws std::runtime_error when it cannot) and serves on its own thread.
  CameraServer(std::string socket_path, std::unique_ptr<DeviceModel> model, double bandwidth);
  ~CameraServer();  // stops the thread, closes the sockets, removes the socket file
  CameraServer(const CameraServer&) = delete;
  CameraServer& operator=(const CameraServer&) = delete;

  const std::string& socket_path() const { return path_; }
  DeviceModel& model() { return *model_; }

  // Any thread. Unplug drops the client and removes the socket; replug listens again. Both wait
  // (at most 2 s) until the serving thread has done it; false when it did not happen.
  bool unplug();
  bool replug();
  bool plugged() const;
  bool client_connected() const { return client_connected_.load(); }

 private:
  void run();
  void wake();
  void apply_plug_request();
  void accept_client();
  void drop_client();
  void handle_message();
  void serve_pending();
  simwire::Io send_paced(const simwire::Header& h, const std::uint8_t* payload,
                         simwire::Clock::time_point asked);

  const std::string path_;
  const std::unique_ptr<DeviceModel> model_;
  const double bandwidth_;

  // Serving thread only.
  UniqueFd listen_;
  UniqueFd client_;
  struct PendingIn {
    std::uint32_t seq = 0;
    std::uint32_t max = 0;
    simwire::Clock::time_point asked{};
  };
  // When the last command arrived: the device streams its sensor read-out from then on, so the
  // time it takes to answer and form the frame overlaps the bus time instead of adding to it.
  simwire::Clock::time_point command_at_{};
  std::optional<PendingIn> pending_;
  std::vector<std::uint8_t> in_buffer_;
  std::vector<std::uint8_t> out_buffer_;
  simwire::Clock::time_point bus_free_at_{};

  // Shared with the control thread. Lock order: mutex_ before the model's own lock.
  UniqueFd wake_fd_;  // eventfd: a plug request or stop is waiting
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool want_plugged_ = true;
  bool plugged_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> client_connected_{false};
  std::thread thread_;
};

}  // namespace kelm::sim
