// The Windows DIB header and grey palette that describe a converted picture. The layout is the
// on-disk one (BMP files and AVI stream formats embed it), so fields are packed little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

#pragma pack(push, 1)
struct BitmapInfoHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;  // positive: rows are stored bottom-up
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};

struct RgbQuad {
  std::uint8_t rgbBlue;
  std::uint8_t rgbGreen;
  std::uint8_t rgbRed;
  std::uint8_t rgbReserved;
};

struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad palette[256];
};
#pragma pack(pop)

static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(sizeof(BitmapInfo) == 1064);

// Bytes per stored row: pixel bytes rounded up to a multiple of 4.
constexpr std::size_t dib_stride(std::size_t width, int bit_count) {
  return (width * static_cast<std::size_t>(bit_count) / 8 + 3) / 4 * 4;
}

// The header of a bottom-up, uncompressed picture. With `sized`, biSizeImage holds the pixel
// bytes and biClrImportant equals biClrUsed (a re-formatted converter, the paused copy);
// without, both are 0 (a freshly set-up converter).
inline void fill_bitmap_header(BitmapInfoHeader& h, int width, int height, int bit_count,
                               bool sized) {
  h = BitmapInfoHeader{};
  h.biSize = sizeof(BitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<std::uint16_t>(bit_count);
  h.biClrUsed = bit_count == 8 ? 256 : 0;
  if (sized) {
    h.biSizeImage = static_cast<std::uint32_t>(dib_stride(static_cast<std::size_t>(width), bit_count) *
                                               static_cast<std::size_t>(height));
    h.biClrImportant = h.biClrUsed;
  }
}

}  // namespace kelm
