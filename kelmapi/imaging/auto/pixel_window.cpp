/*
 * Places the measurement and focus windows in the middle of a bottom-up picture and works on them:
 * channel sums, the darkened overlay, a contrast score on a grey copy and the focus brackets.
 * Sums, darkening and contrast first check the window with fits() and do nothing if it fails. The
 * marker instead clips each pixel in put_pixel.
 */
#include "pixel_window.h"

#include <algorithm>
#include <cstdlib>

namespace kelm {
namespace {

constexpr int kDarken = 10;          // how much darker the measured area is shown
constexpr std::uint8_t kMarkerGrey = 128;

// 0 marks a depth this code cannot address; fits() then refuses the window and the marker draws
// nothing.
int bytes_per_pixel(const AutoFrame& f) { return f.bit_count == 8 ? 1 : f.bit_count == 24 ? 3 : 0; }

// The window lies in the picture and the picture has a depth we know.
bool fits(const AutoFrame& f, const PixelWindow& w) {
  // The stride check keeps every column up to width inside its stored row, so indexing a row by x
  // times the pixel size stays within it.
  return !w.empty() && f.pixels != nullptr && bytes_per_pixel(f) != 0 && w.x >= 0 && w.y >= 0 &&
         w.x + w.width <= f.width && w.y + w.height <= f.height &&
         f.stride >= std::size_t(f.width) * std::size_t(bytes_per_pixel(f));
}

std::uint8_t* row_of(const AutoFrame& f, int y) { return f.pixels + std::size_t(y) * f.stride; }

void put_pixel(AutoFrame& f, int x, int y) {
  // Clipping each pixel lets the marker's right side, at column x + width, fall outside the
  // picture without writing past it.
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  std::uint8_t* p = row_of(f, y) + std::size_t(x) * std::size_t(bytes_per_pixel(f));
  if (f.bit_count == 8) {
    p[0] = kMarkerGrey;
  } else {
    p[0] = 0;
    p[1] = 255;
    p[2] = 0;
  }
}

}  // namespace

PixelWindow measurement_window(int width, int height) {
  // For 640 x 480: q = 160 and r = 120, so the window covers columns 160..479 and rows 120..359.
  const int q = width / 4, r = height / 4;
  return {width / 2 - q, height / 2 - r, 2 * q, 2 * r};
}

PixelWindow focus_window(int width, int height) {
  // For 640 x 480: columns 240..399 and rows 180..299.
  return {width / 2 - width / 8, height / 2 - height / 8, width / 4, height / 4};
}

ChannelSums measure_window(const AutoFrame& frame, const PixelWindow& window) {
  ChannelSums s;
  if (!fits(frame, window)) return s;
  for (int y = window.y; y < window.y + window.height; ++y) {
    const std::uint8_t* p = row_of(frame, y);
    if (frame.bit_count == 8) {
      std::uint64_t grey = 0;
      for (int x = window.x; x < window.x + window.width; ++x) grey += p[x];
      s.blue += grey;
      s.green += grey;
      s.red += grey;
    } else {
      for (int x = window.x; x < window.x + window.width; ++x) {
        s.blue += p[3 * x];
        s.green += p[3 * x + 1];
        s.red += p[3 * x + 2];
      }
    }
  }
  // Only reached after fits(); a refused window keeps 0 pixels, which makes AutoFunctions::step
  // finish a white-balance loop.
  s.pixels = std::uint64_t(window.width) * std::uint64_t(window.height);
  return s;
}

void darken_window(AutoFrame& frame, const PixelWindow& window) {
  if (!fits(frame, window)) return;
  const int bpp = bytes_per_pixel(frame);
  for (int y = window.y; y < window.y + window.height; ++y) {
    std::uint8_t* p = row_of(frame, y) + std::size_t(window.x) * bpp;
    std::uint8_t* end = p + std::size_t(window.width) * bpp;
    // Saturating: a dark byte that wrapped would show as a bright dot.
    for (; p != end; ++p) *p = std::uint8_t(*p > kDarken ? *p - kDarken : 0);
  }
}

std::uint64_t sharpness(const AutoFrame& frame, const PixelWindow& window,
                        std::span<std::uint8_t> work) {
  const int w = window.width, h = window.height;
  // The neighbour sum needs an interior, so the window must be at least 3 x 3.
  if (!fits(frame, window) || w <= 2 || h <= 2) return 0;
  if (work.size() < std::size_t(w) * std::size_t(h)) return 0;

  for (int j = 0; j < h; ++j) {
    const std::uint8_t* src = row_of(frame, window.y + j);
    std::uint8_t* dst = work.data() + std::size_t(j) * w;
    if (frame.bit_count == 8) {
      std::copy_n(src + window.x, w, dst);
    } else {
      for (int i = 0; i < w; ++i) {
        const std::uint8_t* p = src + 3 * std::size_t(window.x + i);
        // For blue 10, green 100 and red 50: (600 + 150 + 10) / 10 = 76.
        dst[i] = std::uint8_t((6 * p[1] + 3 * p[2] + p[0]) / 10);
      }
    }
  }

  std::uint64_t total = 0;
  for (int j = 1; j < h - 1; ++j) {
    const std::uint8_t* above = work.data() + std::size_t(j - 1) * w;
    const std::uint8_t* row = above + w;
    const std::uint8_t* below = row + w;
    std::uint32_t line = 0;  // at most 4 * 255 per pixel: a row of any supported width fits
    for (int i = 1; i < w - 1; ++i) {
      const int c = row[i];
      line += std::uint32_t(std::abs(c - row[i + 1]) + std::abs(c - below[i]) +
                            std::abs(c - row[i - 1]) + std::abs(c - above[i]));
    }
    total += line;
  }
  return total;
}

void draw_focus_marker(AutoFrame& frame, const PixelWindow& window) {
  const int w = window.width, h = window.height;
  if (window.empty() || frame.pixels == nullptr || bytes_per_pixel(frame) == 0) return;
  const int x0 = window.x, y0 = window.y;
  const bool full_sides = frame.bit_count == 8;
  for (int j = 0; j < h; ++j) {
    const int y = y0 + j;
    if (j == 0 || j == h - 1) {
      // For w = 160 this paints window columns 0..39 and 120..159.
      for (int i = 0; i < w / 4; ++i) put_pixel(frame, x0 + i, y);
      for (int i = 3 * w / 4; i < w; ++i) put_pixel(frame, x0 + i, y);
    } else if (full_sides || j < h / 4 || j >= h - h / 4) {
      put_pixel(frame, x0, y);
      put_pixel(frame, x0 + w, y);
    }
  }
}

}  // namespace kelm
