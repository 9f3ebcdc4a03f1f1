/*
 * Measures converted pictures whose rows are padded to four bytes: the mean byte over the centre
 * half, a neighbour-difference contrast over the central quarter in each direction, and whether a
 * green pixel sits at that window's first corner. All three find rows with the same padded stride.
 */
#include "picture_measures.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace kelmcap {

namespace {

// Row length rounded up to a multiple of 4: 10 pixels at 24 bits is 30 bytes, padded to 32.
std::size_t stride_of(const PictureShape& s) { return (std::size_t(s.width) * s.bits / 8 + 3) / 4 * 4; }

int grey_at(const std::uint8_t* row, int x, int bits) {
  if (bits == 8) return row[x];
  const std::uint8_t* p = row + std::size_t(x) * 3;
  // Bytes are B, G, R, so p[1] is green and p[2] red; the weights 6, 3 and 1 sum to 10.
  return (6 * p[1] + 3 * p[2] + p[0]) / 10;
}

}  // namespace

int centre_level(const std::uint8_t* picture, const PictureShape& s) {
  const int q = s.width / 4, r = s.height / 4;
  if (q == 0 || r == 0) return 0;
  const std::size_t stride = stride_of(s), bytes_per_pixel = std::size_t(s.bits / 8);
  std::uint64_t sum = 0;
  for (int y = s.height / 2 - r; y < s.height / 2 + r; ++y) {
    const std::uint8_t* row = picture + std::size_t(y) * stride;
    for (std::size_t i = std::size_t(s.width / 2 - q) * bytes_per_pixel;
         i < std::size_t(s.width / 2 + q) * bytes_per_pixel; ++i)
      sum += row[i];
  }
  // The loops cover 2r rows of 2q pixels with bytes_per_pixel bytes each, hence
  // 4*q*r*bytes_per_pixel samples; each colour byte counts on its own.
  return int(sum / (std::uint64_t(4) * q * r * bytes_per_pixel));
}

std::uint64_t centre_sharpness(const std::uint8_t* picture, const PictureShape& s) {
  const int w = s.width / 4, h = s.height / 4, x0 = s.width / 2 - s.width / 8,
            y0 = s.height / 2 - s.height / 8;
  if (w <= 2 || h <= 2) return 0;
  const std::size_t stride = stride_of(s);
  std::vector<int> grey(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      grey[std::size_t(y) * w + x] = grey_at(picture + std::size_t(y0 + y) * stride, x0 + x, s.bits);
  std::uint64_t total = 0;
  // Starts and stops one inside the window, so every neighbour index stays within grey.
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < w - 1; ++x) {
      const int* c = &grey[std::size_t(y) * w + x];
      total += std::abs(*c - c[1]) + std::abs(*c - c[-1]) + std::abs(*c - c[w]) + std::abs(*c - c[-w]);
    }
  return total;
}

bool focus_marker_shown(const std::uint8_t* picture, const PictureShape& s) {
  if (s.bits != 24 || s.width / 4 <= 2 || s.height / 4 <= 2) return false;
  // The marker's first corner: the window's first stored row, its first column.
  const int x0 = s.width / 2 - s.width / 8, y0 = s.height / 2 - s.height / 8;
  const std::uint8_t* p = picture + std::size_t(y0) * stride_of(s) + std::size_t(x0) * 3;
  return p[0] == 0 && p[1] == 255 && p[2] == 0;
}

}  // namespace kelmcap
