// The measurement and focus windows, the reads on them and the overlays drawn into the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pixel_window.h"
#include "synthetic_frame.h"

namespace kelm {
namespace {

using autotest::kPadding;
using autotest::SyntheticFrame;

// One picture size and the window expected for it.
struct WindowCase {
  int width, height;
  PixelWindow expected;
};

// The cases expect half of each side, rounded down to an even count and centred: 10 x 6 gives 4 x
// 2 at ((10 − 4) / 2, (6 − 2) / 2) = (3, 2), and 1001 x 7 gives 500 x 2 at (250, 2).
TEST(PixelWindows, MeasurementWindowIsTheCentreHalf) {
  const WindowCase cases[] = {
      {640, 480, {160, 120, 320, 240}},
      {2048, 1536, {512, 384, 1024, 768}},
      {10, 6, {3, 2, 4, 2}},
      {1001, 7, {250, 2, 500, 2}},  // odd sizes: integer quarters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PixelWindow w = measurement_window(c.width, c.height);
    EXPECT_EQ(w.x, c.expected.x);
    EXPECT_EQ(w.y, c.expected.y);
    EXPECT_EQ(w.width, c.expected.width);
    EXPECT_EQ(w.height, c.expected.height);
  }
  // With 3 columns or 2 rows the expected window has no size.
  EXPECT_TRUE(measurement_window(3, 100).empty());
  EXPECT_TRUE(measurement_window(100, 2).empty());
}

// A quarter of each side, centred: 640 x 480 gives 160 x 120 at ((640 − 160) / 2, (480 − 120) / 2)
// = (240, 180), and 7 rows give 1 row at row 3.
TEST(PixelWindows, FocusWindowIsTheCentralSixteenth) {
  const WindowCase cases[] = {
      {640, 480, {240, 180, 160, 120}},
      {2048, 1536, {768, 576, 512, 384}},
      {1001, 7, {375, 3, 250, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const PixelWindow w = focus_window(c.width, c.height);
    EXPECT_EQ(w.x, c.expected.x);
    EXPECT_EQ(w.y, c.expected.y);
    EXPECT_EQ(w.width, c.expected.width);
    EXPECT_EQ(w.height, c.expected.height);
  }
}

TEST(MeasureWindow, SumsEachChannelOverTheWindowOnly) {
  // 10 x 6 at 24 bits: 30-byte rows padded to 32. Window: columns 3..6, stored rows 2..3.
  SyntheticFrame f(10, 6, 24);
  f.fill(255, 255, 255);  // any read outside the window would show
  for (int y = 2; y <= 3; ++y)
    for (int x = 3; x <= 6; ++x) f.set(x, y, std::uint8_t(x), std::uint8_t(10 * y), 100);
  // The window is 4 x 2 = 8 pixels. Blue takes the column numbers 3 to 6 on each of 2 rows, and
  // green takes 20 and 30 on each of 4 columns.
  const ChannelSums s = measure_window(f.view(), measurement_window(10, 6));
  EXPECT_EQ(s.pixels, 8u);
  EXPECT_EQ(s.blue, (3u + 4 + 5 + 6) * 2);
  EXPECT_EQ(s.green, (20u + 30) * 4);
  EXPECT_EQ(s.red, 100u * 8);
}

TEST(MeasureWindow, GreyPictureCountsEachValueForAllThreeChannels) {
  SyntheticFrame f(12, 4, 8);  // window: columns 3..8, stored rows 1..2
  // In an 8-bit picture fill writes only its first value, so 200 surrounds the window.
  f.fill(200, 0, 0);
  for (int y = 1; y <= 2; ++y)
    for (int x = 3; x <= 8; ++x) f.set_grey(x, y, 7);
  // The window is 6 x 2 = 12 pixels, and the single byte 7 is added to each channel: 12 × 7 = 84.
  const ChannelSums s = measure_window(f.view(), measurement_window(12, 4));
  EXPECT_EQ(s.pixels, 12u);
  EXPECT_EQ(s.blue, 84u);
  EXPECT_EQ(s.green, 84u);
  EXPECT_EQ(s.red, 84u);
}

TEST(DarkenWindow, LowersEveryWindowByteByTenWithoutWrapping) {
  SyntheticFrame f(10, 6, 24);
  f.fill(50, 50, 50);
  f.set(3, 2, 5, 10, 0);  // dark bytes stop at 0 instead of turning bright
  f.set(6, 3, 200, 255, 0);
  const std::vector<std::uint8_t> before = f.bytes();
  AutoFrame v = f.view();
  darken_window(v, measurement_window(10, 6));

  EXPECT_EQ(f.at(3, 2)[0], 0);
  EXPECT_EQ(f.at(3, 2)[1], 0);
  EXPECT_EQ(f.at(3, 2)[2], 0);
  EXPECT_EQ(f.at(6, 3)[0], 190);
  EXPECT_EQ(f.at(6, 3)[1], 245);
  EXPECT_EQ(f.at(6, 3)[2], 0);
  EXPECT_EQ(f.at(4, 2)[1], 40);
  // Outside the window (and the row padding) nothing changed.
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != f.bytes()[i];
  EXPECT_EQ(changed, 8 * 3 - 2);  // every window byte but the two already at 0
  // Stored row 2 holds 30 pixel bytes and then padding, so byte 30 of its 32 is the first pad byte
  // beside the window.
  EXPECT_EQ(f.bytes()[2 * 32 + 30], kPadding);
}

TEST(Sharpness, SumsTheFourNeighbourDifferencesOfTheInterior) {
  // 32 x 32 grey: focus window columns 12..19, stored rows 12..19; interior 13..18.
  struct Case {
    const char* what;
    int x, y;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"dot inside: its own 4 x 100 and 100 from each neighbour", 15, 15, 800},
      {"dot next to the border: the border pixel is only a neighbour", 13, 15, 700},
      {"dot on the window's edge row: only the interior pixel beside it", 15, 12, 100},
      {"dot on the window's corner: no interior pixel touches it", 12, 12, 0},
      {"dot outside the window", 11, 15, 0},
  };
  // Sharpness needs one work byte per window pixel; 64 x 64 covers every window used here.
  std::vector<std::uint8_t> work(64 * 64);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticFrame f(32, 32, 8);
    // A background of 20 and a dot of 120 make every difference at the dot 100.
    f.fill(20, 0, 0);
    f.set_grey(c.x, c.y, 120);
    EXPECT_EQ(sharpness(f.view(), focus_window(32, 32), work), c.expected);
  }
}

TEST(Sharpness, ColourPictureIsJudgedOnItsWeightedGrey) {
  std::vector<std::uint8_t> work(64 * 64);
  struct Case {
    std::uint8_t b, g, r;
    std::uint64_t grey;
  };
  // grey = (6 green + 3 red + blue) / 10
  const Case cases[] = {{10, 200, 50, 136}, {0, 0, 255, 76}, {255, 0, 0, 25}, {255, 255, 255, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.grey));
    SyntheticFrame f(32, 32, 24);
    f.set(15, 15, c.b, c.g, c.r);
    // A lone interior dot on black scores 4 × grey for itself plus grey from each of its four
    // interior neighbours, 8 × grey in all; for (10, 200, 50) that is 8 × 136.
    EXPECT_EQ(sharpness(f.view(), focus_window(32, 32), work), 8 * c.grey);
  }
}

TEST(Sharpness, NothingToJudgeGivesZero) {
  std::vector<std::uint8_t> work(64 * 64);
  SyntheticFrame flat(32, 32, 24);
  flat.fill(90, 140, 30);
  EXPECT_EQ(sharpness(flat.view(), focus_window(32, 32), work), 0u);

  SyntheticFrame two_rows(16, 8, 8);  // focus window 4 x 2: no interior
  for (int x = 0; x < 16; ++x) two_rows.set_grey(x, 4, std::uint8_t(x * 16));
  // The 4 x 2 window covers rows 3..4 and has no interior row, so the gradient on row 4 is never
  // judged.
  EXPECT_EQ(sharpness(two_rows.view(), focus_window(16, 8), work), 0u);

  SyntheticFrame dot(32, 32, 8);
  dot.set_grey(15, 15, 200);
  std::vector<std::uint8_t> small(63);  // the 8 x 8 window needs 64 bytes
  EXPECT_EQ(sharpness(dot.view(), focus_window(32, 32), small), 0u);
}

// Marker of the 64 x 64 picture's focus window: columns 24..39, stored rows 24..39.
int count_marked(SyntheticFrame& f, int bit_count) {
  int n = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t* p = f.at(x, y);
      // A 24-bit pixel counts when it is pure green; an 8-bit pixel counts when its byte is the
      // marker grey 128.
      n += bit_count == 24 ? (p[0] == 0 && p[1] == 255 && p[2] == 0) : p[0] == 128;
    }
  return n;
}

TEST(FocusMarker, GreenCornerBracketsOnAColourPicture) {
  SyntheticFrame f(64, 64, 24);
  f.fill(77, 77, 77);
  AutoFrame v = f.view();
  draw_focus_marker(v, focus_window(64, 64));
  auto green = [&](int x, int y) {
    const std::uint8_t* p = f.at(x, y);
    return p[0] == 0 && p[1] == 255 && p[2] == 0;
  };
  for (int y : {24, 39}) {
    for (int x : {24, 27, 36, 39}) EXPECT_TRUE(green(x, y)) << x << "," << y;
    for (int x : {28, 35, 40}) EXPECT_FALSE(green(x, y)) << x << "," << y;
  }
  for (int y : {25, 27, 36, 38}) {
    EXPECT_TRUE(green(24, y)) << y;
    EXPECT_TRUE(green(40, y)) << y;  // the right side stands one column past the window
    EXPECT_FALSE(green(25, y)) << y;
  }
  for (int y : {28, 31, 35}) EXPECT_FALSE(green(24, y) || green(40, y)) << y;
  // The top and bottom rows each hold two 4-pixel corners, 8 pixels per row. Each side column
  // holds 3 pixels at each end, 6 per side.
  EXPECT_EQ(count_marked(f, 24), 2 * 8 + 6 * 2);
}

TEST(FocusMarker, GreyMarkerWithFullHeightSidesOnAGreyPicture) {
  SyntheticFrame f(64, 64, 8);
  f.fill(30, 0, 0);
  AutoFrame v = f.view();
  draw_focus_marker(v, focus_window(64, 64));
  for (int y = 25; y <= 38; ++y) {
    EXPECT_EQ(f.at(24, y)[0], 128) << y;
    EXPECT_EQ(f.at(40, y)[0], 128) << y;
  }
  EXPECT_EQ(f.at(30, 24)[0], 30);  // the middle of the top row stays open
  // Each side is marked over all 14 rows between top and bottom, 14 × 2, plus the same two 8-pixel
  // corner rows.
  EXPECT_EQ(count_marked(f, 8), 2 * 8 + 14 * 2);
}

}  // namespace
}  // namespace kelm
