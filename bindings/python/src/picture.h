// The library's converted picture (a bottom-up bitmap pixel array: rows padded to 4 bytes, BGR at
// 24 bits or grey at 8) copied into the top-first, unpadded rows that NumPy arrays hold.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm::python {

struct PictureGeometry {
  int width = 0;
  int height = 0;
  int bits = 24;  // 8 when the camera delivers black and white

  int channels() const { return bits / 8; }
  std::size_t stride() const { return (std::size_t(width) * std::size_t(channels()) + 3) / 4 * 4; }
  std::size_t bytes() const { return stride() * std::size_t(height); }
  bool operator==(const PictureGeometry&) const = default;
};

// (H, W, 3): colour in RGB order (or BGR, the picture's own), grey widened to three channels.
void copy_colour(const std::uint8_t* picture, const PictureGeometry& g, bool rgb, std::uint8_t* out);
// (H, W): grey as it is, colour by the ITU-R BT.601 luma weights in integer arithmetic.
void copy_grey(const std::uint8_t* picture, const PictureGeometry& g, std::uint8_t* out);
// The picture's own channels, top row first: (H, W, 3) BGR or (H, W) grey.
void copy_rows(const std::uint8_t* picture, const PictureGeometry& g, std::uint8_t* out);

}  // namespace kelm::python
