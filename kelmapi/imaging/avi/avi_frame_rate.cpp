#include "avi_frame_rate.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kelm {

namespace {

// The header list comes first and is small (stream headers, format, OpenDML index space).
constexpr std::size_t kHeaderBytes = 64 * 1024;

std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

bool put32_at(int fd, std::size_t offset, std::uint32_t v) {
  const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                             std::uint8_t(v >> 24)};
  return ::pwrite(fd, b, 4, off_t(offset)) == 4;
}

struct Patch {
  std::size_t offset;
  std::uint32_t value;
};

// Walks the chunks in [begin, end) of the header bytes, descending into the header and stream
// lists, and notes where each rate field lies.
bool collect(const std::vector<std::uint8_t>& h, std::size_t begin, std::size_t end, int rate,
             int scale, std::vector<Patch>& patches, bool& in_video) {
  std::size_t at = begin;
  while (at + 8 <= end) {
    const std::uint8_t* id = &h[at];
    const std::size_t size = get32(&h[at + 4]);
    const std::size_t data = at + 8;
    if (size > end - data) return false;
    if (std::memcmp(id, "LIST", 4) == 0 && size >= 4) {
      const std::uint8_t* type = &h[data];
      if (std::memcmp(type, "hdrl", 4) == 0 || std::memcmp(type, "strl", 4) == 0) {
        bool video = false;
        if (!collect(h, data + 4, data + size, rate, scale, patches, video)) return false;
      }
    } else if (std::memcmp(id, "avih", 4) == 0 && size >= 4) {
      const double us = 1e6 * double(scale) / double(rate);
      patches.push_back({data, std::uint32_t(std::lround(us))});
    } else if (std::memcmp(id, "strh", 4) == 0 && size >= 28) {
      in_video = std::memcmp(&h[data], "vids", 4) == 0;
      if (in_video) {
        patches.push_back({data + 20, std::uint32_t(scale)});
        patches.push_back({data + 24, std::uint32_t(rate)});
      }
    } else if (std::memcmp(id, "vprp", 4) == 0 && size >= 12 && in_video) {
      patches.push_back({data + 8, std::uint32_t(std::lround(double(rate) / double(scale)))});
    }
    at = data + size + (size & 1);  // chunks are padded to even lengths
  }
  return true;
}

}  // namespace

bool rewrite_avi_frame_rate(int fd, int rate, int scale) {
  if (rate <= 0 || scale <= 0) return false;
  std::vector<std::uint8_t> h(kHeaderBytes);
  const ssize_t n = ::pread(fd, h.data(), h.size(), 0);
  if (n < 12 || std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(&h[8], "AVI ", 4) != 0)
    return false;
  h.resize(std::size_t(n));
  // Only the first list (the header list) matters; it must lie whole in what was read.
  if (h.size() < 24 || std::memcmp(&h[12], "LIST", 4) != 0) return false;
  const std::size_t list_end = 20 + std::size_t(get32(&h[16]));
  if (list_end > h.size()) return false;
  std::vector<Patch> patches;
  bool video = false;
  if (!collect(h, 12, list_end, rate, scale, patches, video) || patches.size() < 3) return false;
  for (const Patch& p : patches)
    if (!put32_at(fd, p.offset, p.value)) return false;
  return true;
}

}  // namespace kelm
