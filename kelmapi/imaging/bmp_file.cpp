#include "bmp_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelm {

namespace {

inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool write_bmp_file(const char* path, const std::uint8_t* info, std::size_t info_size,
                    const std::uint8_t* pixels, std::size_t image_size) {
  if (!path || !*path) return false;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;

  std::uint8_t file_header[14];
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info_size);
  put16(file_header, 0x4D42);  // "BM"
  put32(file_header + 2, static_cast<std::uint32_t>(offset + image_size));
  put16(file_header + 6, 0);
  put16(file_header + 8, 0);
  put32(file_header + 10, offset);

  bool ok = write_all(fd, file_header, sizeof file_header) && write_all(fd, info, info_size) &&
            write_all(fd, pixels, image_size);
  struct stat st {};
  // Only a regular file is removed: the path may name a device or a pipe.
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ok = (::close(fd) == 0) && ok;
  if (!ok && regular) ::unlink(path);
  return ok;
}

}  // namespace kelm
