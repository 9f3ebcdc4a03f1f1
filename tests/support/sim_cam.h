// A running kelm-simcam for a test: the real binary, started in a fresh temporary directory and
// stopped (and the directory removed) when the object goes away.
//
//   kelm::test::SimCam sim({"--cameras", "2", "--deterministic"});
//   sim.export_device_dir();                 // the library finds the cameras through this
//   sim.control("card 0");                   // run-time control, see `kelm-simcam --help`
//
// Not thread-safe; create it on the test's thread. Bandwidth defaults to USB 2.0 speed; pass
// "--bandwidth", "unlimited" for tests that move many frames.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelm::test {

class SimCam {
 public:
  // Throws std::runtime_error (with the simulator's output) when it does not report "ready"
  // within 30 s.
  explicit SimCam(std::vector<std::string> extra_args = {});
  ~SimCam();  // SIGTERM, then SIGKILL after 5 s; reaps the process, removes the directory
  SimCam(const SimCam&) = delete;
  SimCam& operator=(const SimCam&) = delete;

  const std::string& dir() const { return dir_; }
  std::string socket_path(int index) const;
  // Sends one control line and returns the answer without its newline ("error: ..." on failure).
  std::string control(const std::string& command) const;
  // Points KELM_DEVICE_DIR at dir() for this process.
  void export_device_dir() const;
  pid_t pid() const { return pid_; }
  // What the simulator printed until "ready" (one line per camera, the control socket).
  const std::string& startup_output() const { return output_; }

  static std::string binary_path();

 private:
  std::string dir_;
  std::string output_;
  pid_t pid_ = -1;
};

}  // namespace kelm::test
