#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace kelm {

namespace {

// How long a pipe or device may take no data before a write gives up; a regular file never
// waits here (the kernel does not report it as full for a while, it fails the write).
constexpr std::chrono::milliseconds kNoProgressLimit{5000};

}  // namespace

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path, bool read_back) {
  close();
  // O_NONBLOCK: opening a FIFO for writing otherwise waits for a reader, forever if none comes.
  // Regular files ignore it; for the rest, write_fully bounds every wait.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) return false;
  path_ = path;
  struct stat st {};
  regular_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  if (read_back && regular_) {
    // Opened write-only first, so a FIFO is never opened read-write (which needs no reader).
    const int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    struct stat again {};
    if (rw < 0 || ::fstat(rw, &again) != 0 || again.st_dev != device_ || again.st_ino != inode_) {
      if (rw >= 0) ::close(rw);
      return true;  // write-only then: the file can still be written
    }
    ::close(fd_);
    fd_ = rw;
  }
  return true;
}

int OutputFile::write_fully(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= static_cast<std::size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      const int ready = ::poll(&pfd, 1, static_cast<int>(kNoProgressLimit.count()));
      if (ready > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
      if (ready < 0 && errno == EINTR) continue;
      return ready == 0 ? EAGAIN : EPIPE;
    }
    return w < 0 ? errno : EIO;
  }
  return 0;
}

bool OutputFile::close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  fd_ = -1;
  return ok;
}

void OutputFile::discard() {
  if (fd_ < 0 && path_.empty()) return;
  close();
  struct stat st {};
  if (regular_ && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ &&
      st.st_ino == inode_)
    ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace kelm
