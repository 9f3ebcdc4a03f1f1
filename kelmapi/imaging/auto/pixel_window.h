// The two windows the automatic functions look at, in stored (bottom-up) coordinates, and the
// reads and overlays on them.
#pragma once

#include <cstdint>
#include <span>

#include "auto_frame.h"

namespace kelm {

// Columns x .. x + width - 1 of stored rows y .. y + height - 1.
struct PixelWindow {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// White balance and exposure: the centre half in both directions (q = W / 4, r = H / 4;
// columns W/2 - q .. W/2 + q - 1, rows H/2 - r .. H/2 + r - 1). Empty below 4 x 4.
PixelWindow measurement_window(int width, int height);

// Focus: the central sixteenth, W/4 x H/4 from column W/2 - W/8 and stored row H/2 - H/8.
PixelWindow focus_window(int width, int height);

// Channel sums over a window and the pixel count they were taken over.
struct ChannelSums {
  std::uint64_t blue = 0;
  std::uint64_t green = 0;
  std::uint64_t red = 0;
  std::uint64_t pixels = 0;
};

// Sums each channel over the window. An 8-bit picture has one grey value per pixel, which counts
// for all three channels. A window that does not lie inside the picture gives no pixels.
ChannelSums measure_window(const AutoFrame& frame, const PixelWindow& window);

// Shows the measured area darker: every byte of the window loses 10, stopping at 0.
void darken_window(AutoFrame& frame, const PixelWindow& window);

// Contrast of the window: the grey copy goes into `work` (window.width x window.height bytes;
// 24-bit grey = (6 green + 3 red + blue) / 10), then the sum over its interior pixels of the
// absolute differences to the four neighbours. 0 for windows of 2 rows or columns or fewer, or
// when `work` is too small.
std::uint64_t sharpness(const AutoFrame& frame, const PixelWindow& window,
                        std::span<std::uint8_t> work);

// Corner brackets around the focus window: on its first and last rows the first and last
// quarter of the width; on the sides (window column 0 and column `width`) the first and last
// quarter of the height - pure green at 24 bits. At 8 bits the marker is grey 128 and its sides
// run the full height, so it stays visible in a grey picture.
void draw_focus_marker(AutoFrame& frame, const PixelWindow& window);

}  // namespace kelm
