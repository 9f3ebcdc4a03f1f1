// The control socket DIR/control: each connection sends one command line and gets the answer,
// then the server closes it (see control_commands.h).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_server.h"
#include "unique_fd.h"

namespace kelm::sim {

class ControlServer {
 public:
  // Borrows the cameras, which must outlive it. Binds at once (throws std::runtime_error).
  ControlServer(std::string path, const std::vector<std::unique_ptr<CameraServer>>& cameras);
  ~ControlServer();  // stops the thread and removes the socket file
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  const std::string& path() const { return path_; }

 private:
  void run();
  void serve(int fd);

  const std::string path_;
  const std::vector<std::unique_ptr<CameraServer>>& cameras_;
  UniqueFd listen_;
  UniqueFd wake_fd_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace kelm::sim
