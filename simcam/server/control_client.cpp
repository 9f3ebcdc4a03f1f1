/*
 * Reads an optional leading --dir and joins the remaining words into one space-separated line. It
 * sends that line, with a newline, to the simulator's control socket, then prints whatever arrives
 * until the reply ends.
 */
#include "control_client.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "sim_wire.h"
#include "unique_fd.h"

namespace kelm::sim {

int run_control_client(int argc, char** argv) {
  std::string dir = simwire::default_device_dir();
  int i = 0;
  // --dir is recognised only as the very first argument; anywhere else it becomes part of the
  // command.
  if (i + 1 < argc && std::strcmp(argv[i], "--dir") == 0) {
    dir = argv[i + 1];
    i += 2;
  }
  std::string line;
  for (; i < argc; ++i) {
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  if (line.empty()) {
    std::fprintf(stderr, "usage: kelm-simcam ctl [--dir DIR] COMMAND...\n");
    return 2;
  }
  const std::string path = simwire::control_socket_path(dir);
  UniqueFd fd(simwire::connect_unix(path));
  if (!fd) {
    std::fprintf(stderr, "kelm-simcam ctl: %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  // Commands answer at once except unplug/replug, which wait up to 2 s for the camera thread.
  const auto deadline = simwire::Clock::now() + std::chrono::seconds(5);
  line += '\n';
  if (simwire::write_all(fd.get(), line.data(), line.size(), deadline) != simwire::Io::Ok) {
    std::fprintf(stderr, "kelm-simcam ctl: cannot send the command\n");
    return 2;
  }
  std::string answer;
  char buf[4096];
  for (;;) {
    // Reading one byte at a time means the loop ends only when the server closes the socket, the
    // deadline passes or a read fails, and everything received up to then is printed.
    std::size_t n = 1;
    simwire::Io io = simwire::read_exact(fd.get(), buf, n, deadline);
    if (io != simwire::Io::Ok) break;
    answer.append(buf, n);
  }
  std::fputs(answer.c_str(), stdout);
  return answer.rfind("error:", 0) == 0 ? 1 : 0;
}

}  // namespace kelm::sim
