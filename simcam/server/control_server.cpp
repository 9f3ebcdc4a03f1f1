/*
 * Runs the control socket on one background thread: the constructor binds the listener and an
 * eventfd, then starts run(), which polls both and serves one accepted connection at a time
 * through serve(). serve reads a single line under a two-second deadline, answers it through
 * execute_control with the borrowed cameras, and the connection closes when the accepted
 * descriptor goes out of scope. The destructor sets stopping_ and signals the eventfd, which is
 * also handed to every read and write of a connection, before joining the thread and removing the
 * socket file.
 */
#include "control_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "control_commands.h"
#include "sim_wire.h"
#include "unix_listener.h"

namespace kelm::sim {
namespace {

using namespace std::chrono_literals;
constexpr auto kLineLimit = 2s;  // a client has this long to send its line and take the answer
constexpr std::size_t kMaxLine = 4096;

}  // namespace

ControlServer::ControlServer(std::string path,
                             const std::vector<std::unique_ptr<CameraServer>>& cameras)
    : path_(std::move(path)),
      cameras_(cameras),
      listen_(listen_unix(path_)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!wake_fd_) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  thread_ = std::thread([this] { run(); });
}

ControlServer::~ControlServer() {
  stopping_ = true;
  std::uint64_t one = 1;
  // The result is ignored: making the eventfd counter nonzero is enough for poll to report POLLIN.
  [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
  thread_.join();
  listen_.reset();
  ::unlink(path_.c_str());
}

void ControlServer::run() {
  while (!stopping_) {
    pollfd fds[2] = {{wake_fd_.get(), POLLIN, 0}, {listen_.get(), POLLIN, 0}};
    // A timeout, a poll error or a wake all return to the loop test; the one-second timeout
    // re-checks stopping_ even without a wake.
    if (::poll(fds, 2, 1000) <= 0 || (fds[0].revents & POLLIN)) continue;
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (fd) serve(fd.get());
  }
}

void ControlServer::serve(int fd) {
  const auto deadline = simwire::Clock::now() + kLineLimit;
  std::string line;
  char c;
  // A line longer than kMaxLine is cut at 4096 bytes and executed as it stands.
  while (line.size() < kMaxLine) {
    simwire::Io io = simwire::read_exact(fd, &c, 1, deadline, wake_fd_.get());
    if (io == simwire::Io::Closed) break;  // a line without its newline still counts
    if (io != simwire::Io::Ok) return;
    if (c == '\n') break;
    line += c;
  }
  // Only one trailing carriage return is removed, so a CRLF line parses like an LF line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string answer = execute_control(line, cameras_) + "\n";
  simwire::write_all(fd, answer.data(), answer.size(), simwire::Clock::now() + kLineLimit,
                     wake_fd_.get());
}

}  // namespace kelm::sim
