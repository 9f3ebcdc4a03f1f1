// What the automatic functions get from the view for one frame (the converted picture they
// measure and mark), what they steer (AutoSettings) and how they turn the focus motor. Their own
// types: the view translates them to and from the device link's request and commands.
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

// The gains (red, green, blue) and the exposure the loops steer. The exposure is in the caller's
// scale, wide enough that no caller value wraps.
struct AutoSettings {
  std::uint8_t gain[3] = {};
  std::int64_t exposure = 0;
  bool operator==(const AutoSettings&) const = default;
};

enum class FocusDirection : std::uint8_t { Forward, Backward };

// One move of the focus motor.
struct FocusMove {
  FocusDirection direction = FocusDirection::Forward;
  std::uint16_t steps = 0;
  bool operator==(const FocusMove&) const = default;
};

// Turns the focus motor at once. The view implements it over its device link; it is called on
// the capture thread inside the view lock, so it never interleaves with a frame transfer.
class FocusMover {
 public:
  virtual ~FocusMover() = default;
  virtual void move_focus(const FocusMove& move) = 0;
};

}  // namespace kelm
