// Calibration references for tests: an 8-bit BMP in the raw capture's layout (14-byte file
// header, 40-byte info header, 256-entry grey palette, rows padded to 4 bytes, stored row k =
// raw row k), built from a raw mosaic, with its header fields at hand for breaking it.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kelm::test {

// Offsets of the fields tests patch.
inline constexpr std::size_t kBfOffBits = 10;
inline constexpr std::size_t kBiSize = 14;
inline constexpr std::size_t kBiWidth = 18;
inline constexpr std::size_t kBiHeight = 22;
inline constexpr std::size_t kBiBitCount = 28;
inline constexpr std::size_t kBiCompression = 30;
inline constexpr std::size_t kBiSizeImage = 34;
inline constexpr std::size_t kBiClrUsed = 46;
inline constexpr std::size_t kPixelOffset = 1078;

inline void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

inline std::size_t raw_stride(int width) { return (std::size_t(width) + 3) / 4 * 4; }

// `raw` holds width x height samples, row by row.
inline std::vector<std::uint8_t> reference_bmp(const std::vector<std::uint8_t>& raw, int width,
                                               int height) {
  const std::size_t stride = raw_stride(width);
  const std::size_t image = stride * std::size_t(height);
  std::vector<std::uint8_t> b(kPixelOffset + image, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, std::uint32_t(b.size()));
  put32(b, kBfOffBits, kPixelOffset);
  put32(b, kBiSize, 40);
  put32(b, kBiWidth, std::uint32_t(width));
  put32(b, kBiHeight, std::uint32_t(height));
  b[26] = 1;  // planes
  b[kBiBitCount] = 8;
  put32(b, kBiClrUsed, 256);
  for (int i = 0; i < 256; ++i) std::memset(&b[54 + 4 * i], i, 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(&b[kPixelOffset + y * stride], &raw[std::size_t(y) * width], std::size_t(width));
  return b;
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace kelm::test
