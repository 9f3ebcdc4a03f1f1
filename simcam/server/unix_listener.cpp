/*
 * Creates the listening Unix socket for a path after dealing with any file already there: a
 * non-socket, or a socket that still accepts a connection, makes it throw, while a socket nobody
 * answers on is unlinked so bind can reuse the path.
 */
#include "unix_listener.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim_wire.h"

namespace kelm::sim {

UniqueFd listen_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must be shorter than sun_path so that the terminating NUL copied below still fits.
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error(path + ": path too long");
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) throw std::runtime_error(path + ": exists and is not a socket");
    UniqueFd probe(simwire::connect_unix(path));
    if (probe) throw std::runtime_error(path + ": already served by another process");
    ::unlink(path.c_str());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  // The socket is bound with a backlog of 8 pending connections; a failed bind or listen reports
  // errno against the path.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 8) != 0)
    throw std::runtime_error(path + ": " + std::strerror(errno));
  return fd;
}

}  // namespace kelm::sim
