// Command line of kelm-simcam.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device_model.h"

namespace kelm::sim {

// USB 2.0 high-speed bulk throughput a real camera achieves in practice.
inline constexpr double kUsb2BytesPerSecond = 40'000'000.0;

struct ServerOptions {
  std::string dir;                          // device directory
  int cameras = 1;
  double bandwidth = kUsb2BytesPerSecond;   // bytes per second; 0: unlimited
  ModelConfig model;                        // template; index and serial are set per camera
  bool exit_with_parent = false;            // end when the starting process ends (tests)
};

// Parses the serving command line. nullopt with `message` set for --help (exit 0) or an error
// (`failed` set, exit 2).
std::optional<ServerOptions> parse_server_options(int argc, char** argv, std::string* message,
                                                  bool* failed);

// The model configuration of camera `index`: a --serial text gets "-<index>" after camera 0.
ModelConfig camera_config(const ServerOptions& options, int index);

std::string usage_text();

}  // namespace kelm::sim
