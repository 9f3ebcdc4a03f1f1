// Arithmetic of the view window: where a click lands in the picture and how large the outer
// window must be for a given client size. Pure functions, so the rules are tested without a screen.
#pragma once

#include <cstdint>

#include "kelmapi.h"

namespace kelm {

struct PicturePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Picture coordinates (from the picture's top) of a click at (x, y) in a client area of
// client_w x client_h showing a picture_w x picture_h picture: trunc(picture / client * x), in
// extended precision, division first. An empty client area maps to (0, 0).
PicturePoint click_to_picture(std::int32_t x, std::int32_t y, std::int32_t client_w,
                              std::int32_t client_h, std::int32_t picture_w, std::int32_t picture_h);

// Outer window rectangle (left, top, right, bottom) whose client area is rect.Width x rect.Height,
// given the frame the window adds around its client area.
struct OuterRect {
  std::int32_t left, top, right, bottom;
};
OuterRect outer_rect_for_client(const ViewRect& rect, std::int32_t frame_w, std::int32_t frame_h);

}  // namespace kelm
