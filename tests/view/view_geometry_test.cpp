// Click mapping and placement arithmetic of the view window.
#include <gtest/gtest.h>

#include "view_geometry.h"

namespace kelm {
namespace {

// One row of the click table: the click position, the client area and picture sizes it is mapped
// between, and the picture point expected back.
struct ClickCase {
  int x, y, client_w, client_h, picture_w, picture_h;
  int want_x, want_y;
};

// Each case scales the click by picture size over client size and truncates toward zero. For
// example 799 * 1280 / 800 = 1278.4 gives 1278. A zero client size must still give 0,0.
TEST(ViewGeometry, ClickMapsToPictureCoordinatesTruncated) {
  const ClickCase cases[] = {
      {400, 300, 800, 600, 1280, 1024, 640, 512},  // the middle
      {799, 599, 800, 600, 1280, 1024, 1278, 1022},  // trunc(1278.4), trunc(1022.29)
      {0, 0, 800, 600, 1280, 1024, 0, 0},
      {1, 1, 3, 3, 1, 1, 0, 0},                     // 1/3 stays below 1
      {2, 2, 3, 3, 3, 3, 2, 2},                     // 3/3*2 is exactly 2, not 1.999
      {5, 5, 0, 0, 800, 600, 0, 0},                 // no client area yet
      {100, 50, 200, 100, 2048, 1536, 1024, 768},
  };
  for (const ClickCase& c : cases) {
    const PicturePoint p = click_to_picture(c.x, c.y, c.client_w, c.client_h, c.picture_w, c.picture_h);
    EXPECT_EQ(p.x, c.want_x) << c.x << "," << c.y << " in " << c.client_w << "x" << c.client_h;
    EXPECT_EQ(p.y, c.want_y) << c.x << "," << c.y << " in " << c.client_w << "x" << c.client_h;
  }
}

// The frame sizes are added to the client size: 640 + 8 = 648 wide and 480 + 34 = 514 tall. The
// given left and top stay the outer corner.
TEST(ViewGeometry, OuterRectangleAddsTheFrameToTheClientSize) {
  const OuterRect r = outer_rect_for_client(ViewRect{10, 20, 640, 480}, 8, 34);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 648);
  EXPECT_EQ(r.bottom - r.top, 514);
}

}  // namespace
}  // namespace kelm
