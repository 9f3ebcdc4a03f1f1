// kelm-simcam: serves simulated cameras until SIGINT or SIGTERM, or runs a control command.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "camera_server.h"
#include "control_client.h"
#include "control_server.h"
#include "options.h"
#include "sim_wire.h"

namespace {

int serve(const kelm::sim::ServerOptions& o) {
  using namespace kelm::sim;
  namespace simwire = kelm::simwire;
  std::error_code ec;
  std::filesystem::create_directories(o.dir, ec);
  if (ec) {
    std::fprintf(stderr, "kelm-simcam: %s: %s\n", o.dir.c_str(), ec.message().c_str());
    return 1;
  }
  ::chmod(o.dir.c_str(), 0700);

  // Threads inherit this mask; the main thread takes the stop signals with sigwait.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  if (o.exit_with_parent) {
    // A test that crashes must not leave its simulator holding the test runner's output pipe.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() == 1) return 0;  // the parent is already gone
  }

  std::vector<std::unique_ptr<CameraServer>> cameras;
  std::unique_ptr<ControlServer> control;
  try {
    for (int i = 0; i < o.cameras; ++i) {
      auto model = std::make_unique<DeviceModel>(camera_config(o, i));
      std::string serial = model->serial();
      cameras.push_back(std::make_unique<CameraServer>(simwire::camera_socket_path(o.dir, i),
                                                       std::move(model), o.bandwidth));
      std::printf("camera %d %s serial %s\n", i, cameras.back()->socket_path().c_str(),
                  serial.c_str());
    }
    control = std::make_unique<ControlServer>(simwire::control_socket_path(o.dir), cameras);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelm-simcam: %s\n", e.what());
    return 1;
  }
  std::printf("control %s\nready\n", control->path().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&stop, &sig);
  control.reset();
  cameras.clear();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
    return kelm::sim::run_control_client(argc - 2, argv + 2);
  std::string message;
  bool failed = false;
  auto options = kelm::sim::parse_server_options(argc, argv, &message, &failed);
  if (!options) {
    std::fputs(message.c_str(), failed ? stderr : stdout);
    return failed ? 2 : 0;
  }
  return serve(*options);
}
