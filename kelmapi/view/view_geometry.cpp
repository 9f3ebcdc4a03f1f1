/*
 * Pure arithmetic mapping clicks to picture coordinates and client rectangles to outer window
 * rectangles.
 */
#include "view_geometry.h"

namespace kelm {

PicturePoint click_to_picture(std::int32_t x, std::int32_t y, std::int32_t client_w,
                              std::int32_t client_h, std::int32_t picture_w, std::int32_t picture_h) {
  PicturePoint p;
  if (client_w > 0)
    p.x = static_cast<std::int32_t>(static_cast<long double>(picture_w) / client_w * x);
  if (client_h > 0)
    p.y = static_cast<std::int32_t>(static_cast<long double>(picture_h) / client_h * y);
  return p;
}

OuterRect outer_rect_for_client(const ViewRect& rect, std::int32_t frame_w, std::int32_t frame_h) {
  return OuterRect{rect.Left, rect.Top, rect.Left + rect.Width + frame_w,
                   rect.Top + rect.Height + frame_h};
}

}  // namespace kelm
