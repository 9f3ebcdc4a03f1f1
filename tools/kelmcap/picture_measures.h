// What kelmcap reads from a live picture to report on the automatic functions: the level the
// exposure loop steers (mean of the centre half) and the contrast the focus search climbs (the
// central sixteenth), measured the way the library measures them.
#pragma once

#include <cstdint>

namespace kelmcap {

struct PictureShape {
  int width = 0;
  int height = 0;
  int bits = 24;  // 24: BGR, 8: grey
};

// Mean byte value over the centre half in both directions (0 for pictures below 4 x 4).
int centre_level(const std::uint8_t* picture, const PictureShape& shape);
// Sum of the absolute differences to the four neighbours over the central sixteenth, on
// grey = (6 green + 3 red + blue) / 10.
std::uint64_t centre_sharpness(const std::uint8_t* picture, const PictureShape& shape);
// Whether the focus search's green marker is drawn (it is while the search runs; 24 bits only).
bool focus_marker_shown(const std::uint8_t* picture, const PictureShape& shape);

}  // namespace kelmcap
