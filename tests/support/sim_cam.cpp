/*
 * Runs the simulator binary for one test. The constructor creates a fresh directory with mkdtemp
 * and spawns the binary with its stdout on a pipe. It then reads that pipe until "ready" appears
 * or 30 s pass, and on failure it kills the process, removes the directory and throws. The
 * destructor sends SIGTERM, escalates to SIGKILL if the process is still running after 5 s, reaps
 * it, and deletes the directory. control() opens a new control-socket connection for every
 * command, writes one line, and collects the answer until the server closes it.
 */
#include "sim_cam.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "sim_wire.h"

// Passed to posix_spawn so the simulator inherits this process's environment.
extern char** environ;

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a sanitizer build on a loaded machine starts slowly.
constexpr auto kReadyLimit = 30s;
constexpr auto kStopLimit = 5s;
constexpr auto kControlLimit = 10s;

// Reaps `pid`, waiting at most `limit`; true when it has exited.
bool reap(pid_t pid, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

}  // namespace

std::string SimCam::binary_path() {
  // A non-empty KELM_SIMCAM overrides the built-in path. An empty value is ignored.
  if (const char* p = std::getenv("KELM_SIMCAM"); p && *p) return p;
  return KELM_SIMCAM_PATH;
}

SimCam::SimCam(std::vector<std::string> extra_args) {
  // mkdtemp replaces the XXXXXX in place, which works because string::data() is writable.
  std::string templ = (std::filesystem::temp_directory_path() / "kelm-sim-XXXXXX").string();
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;

  int out[2];
  // O_CLOEXEC keeps both pipe ends out of the child. The dup2 action still gives it the write end
  // as stdout, because the duplicated descriptor does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {binary_path(), "--dir", dir_, "--exit-with-parent"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  }

  const auto deadline = Clock::now() + kReadyLimit;
  bool ready = false;
  // Polls in 100 ms steps and searches all accumulated output each time, so "ready\n" is found
  // even when it is split across two reads.
  while (!ready && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;  // the simulator exited
    output_.append(buf, std::size_t(n));
    ready = output_.find("ready\n") != std::string::npos;
  }
  ::close(out[0]);
  if (!ready) {
    ::kill(pid_, SIGKILL);
    reap(pid_, kStopLimit);
    std::filesystem::remove_all(dir_);
    throw std::runtime_error("kelm-simcam did not become ready; it printed:\n" + output_);
  }
}

SimCam::~SimCam() {
  ::kill(pid_, SIGTERM);
  if (!reap(pid_, kStopLimit)) {
    ::kill(pid_, SIGKILL);
    reap(pid_, kStopLimit);
  }
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(dir_, ec);
}

std::string SimCam::socket_path(int index) const {
  return simwire::camera_socket_path(dir_, index);
}

void SimCam::export_device_dir() const { ::setenv("KELM_DEVICE_DIR", dir_.c_str(), 1); }

std::string SimCam::control(const std::string& command) const {
  // Each command uses its own connection. The answer ends when the server closes it, or after 10
  // s.
  int fd = simwire::connect_unix(simwire::control_socket_path(dir_));
  if (fd < 0) return "error: cannot connect to the control socket";
  const auto deadline = Clock::now() + kControlLimit;
  std::string line = command + "\n", answer;
  if (simwire::write_all(fd, line.data(), line.size(), deadline) == simwire::Io::Ok) {
    char c;
    while (simwire::read_exact(fd, &c, 1, deadline) == simwire::Io::Ok) answer += c;
  }
  ::close(fd);
  // One trailing newline is dropped. An empty answer becomes an error string, so callers always
  // get text.
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer.empty() ? "error: no answer" : answer;
}

}  // namespace kelm::test
