/*
 * Takes the smaller of the space an unprivileged user may still fill on the path's file system and
 * the soft file-size limit less the file's size.
 */
#include "disk_room.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <limits>

namespace kelmcap {

std::uint64_t room_to_grow(const std::string& path) {
  std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) == 0) room = std::uint64_t(fs.f_bavail) * fs.f_frsize;
  struct rlimit limit {};
  struct stat st {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      ::stat(path.c_str(), &st) == 0) {
    const std::uint64_t size = std::uint64_t(st.st_size);
    // A file already at or past the limit gets 0 rather than a wrapped-around unsigned difference.
    room = std::min(room, limit.rlim_cur > size ? std::uint64_t(limit.rlim_cur) - size : 0);
  }
  return room;
}

}  // namespace kelmcap
