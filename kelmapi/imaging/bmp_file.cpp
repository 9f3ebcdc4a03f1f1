/*
 * Builds the 14-byte BMP file header in place, then writes header, bitmap info and pixels through
 * one OutputFile; any failed step, including the close, ends in discard.
 */
#include "bmp_file.h"

#include "output_file.h"

namespace kelm {

namespace {

// Stores the least significant byte first, whatever the host's byte order.
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

bool write_bmp_file(const char* path, const std::uint8_t* info, std::size_t info_size,
                    const std::uint8_t* pixels, std::size_t image_size) {
  if (!path || !*path) return false;
  OutputFile file;
  if (!file.open(path)) return false;

  std::uint8_t file_header[14];
  // Pixels start right after both headers, so an 8-bit picture's pixels start at 14 + 1064 = 1078.
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + info_size);
  put16(file_header, 0x4D42);  // "BM"
  put32(file_header + 2, static_cast<std::uint32_t>(offset + image_size));
  put16(file_header + 6, 0);
  put16(file_header + 8, 0);
  put32(file_header + 10, offset);

  // The && chain stops at the first failed step, so nothing is written after an error.
  const bool ok = file.write_all(file_header, sizeof file_header) && file.write_all(info, info_size) &&
                  file.write_all(pixels, image_size) && file.close();
  if (!ok) file.discard();
  return ok;
}

}  // namespace kelm
