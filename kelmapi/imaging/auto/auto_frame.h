// What the automatic functions get from the view for one frame: the converted picture they
// measure and mark, and the way to turn the focus motor at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm {

// The view's converted picture: a bottom-up DIB pixel array (stored row 0 is the bottom of the
// picture), `stride` bytes per stored row, 3 bytes per pixel (blue, green, red) at 24 bits or one
// grey byte at 8 bits. The steps read it and draw their overlays into it.
struct AutoFrame {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bit_count = 24;
  std::size_t stride = 0;
  bool raw_display = false;  // the picture is the raw mosaic (bRawDataShow): focus gives up
};

// Sends a focus command straight to the device (command 24 with `steps` as its value and
// `motor_code` in the request byte 36). The view implements it over its device link; it is called
// on the capture thread inside the view lock, so it never interleaves with a frame transfer.
class FocusMover {
 public:
  virtual ~FocusMover() = default;
  virtual void move_focus(std::uint8_t motor_code, std::uint16_t steps) = 0;
};

}  // namespace kelm
