// Hand-made frames whose pictures are known exactly: each one shows a fault the random
// comparison could only hit by chance.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "frame_converter.h"
#include "simd_targets.h"

namespace kelm::test {
namespace {

const GammaTable kIdentity = build_gamma_table(1.0f);

struct Frame {
  int w, h;
  std::vector<std::uint8_t> s;
  Frame(int w_, int h_, std::uint8_t v = 0) : w(w_), h(h_), s(static_cast<std::size_t>(w_) * h_, v) {}
  std::uint8_t& at(int y, int x) { return s[static_cast<std::size_t>(y) * w + x]; }
  template <class Fn>
  void fill(Fn fn) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) at(y, x) = fn(y, x);
  }
};

std::uint8_t bayer(int y, int x, std::uint8_t red, std::uint8_t green_red_row,
                   std::uint8_t green_blue_row, std::uint8_t blue) {
  if (y % 2 == 0) return x % 2 == 0 ? red : green_red_row;
  return x % 2 == 0 ? green_blue_row : blue;
}

// Converts and returns the picture; image row y is stored at row H - 1 - y.
std::vector<std::uint8_t> convert(Frame& f, const ConversionOptions& o, int bits,
                                  const GammaTable& gamma = kIdentity) {
  FrameConverter conv(2);
  EXPECT_EQ(conv.setup(f.w, f.h, bits), kConverterOk);
  const int n = conv.convert(f.s.data(), f.s.size(), o, gamma);
  EXPECT_EQ(n, static_cast<int>(conv.image_size()));
  if (n <= 0) return {};
  return {conv.picture(), conv.picture() + n};
}

std::array<int, 3> bgr(const std::vector<std::uint8_t>& pic, const Frame& f, int y, int x) {
  const std::size_t i = static_cast<std::size_t>(f.h - 1 - y) * dib_stride(f.w, 24) + 3 * x;
  return {pic[i], pic[i + 1], pic[i + 2]};
}

ConversionOptions with(bool clear, bool bw = false, bool flip = false) {
  ConversionOptions o;
  o.bClearView = clear;
  o.bBW = bw;
  o.bUpDown = flip;
  return o;
}

TEST(ConversionCases, UniformFrameStaysUniformInColourAndGrey) {
  for_each_simd_target([] {
    for (int v : {0, 7, 200, 255})
      for (bool clear : {false, true}) {
        SCOPED_TRACE(testing::Message() << "v " << v << " clear " << clear);
        Frame f(72, 20, static_cast<std::uint8_t>(v));
        for (std::uint8_t b : convert(f, with(clear), 24)) ASSERT_EQ(b, v);
        for (std::uint8_t b : convert(f, with(clear, true), 8)) ASSERT_EQ(b, v);  // (7v + 3v) / 10
      }
  });
}

TEST(ConversionCases, PureRedIsRedAndHasNoGrey) {
  for_each_simd_target([] {
    for (bool clear : {false, true})
      for (bool flip : {false, true})
        for (int h : {20, 21}) {  // an odd height must not swap rows of different colours
          SCOPED_TRACE(testing::Message() << "clear " << clear << " flip " << flip << " h " << h);
          Frame f(72, h);
          f.fill([](int y, int x) { return bayer(y, x, 255, 0, 0, 0); });
          const std::vector<std::uint8_t> colour = convert(f, with(clear, false, flip), 24);
          for (int y = 0; y < f.h; ++y)
            for (int x = 0; x < f.w; ++x)
              ASSERT_EQ(bgr(colour, f, y, x), (std::array<int, 3>{0, 0, 255})) << y << "," << x;
          for (std::uint8_t b : convert(f, with(clear, true, flip), 8)) ASSERT_EQ(b, 0);
        }
  });
}

TEST(ConversionCases, QuickDemosaicSumsGreensWithoutOverflow) {
  for_each_simd_target([] {
    Frame f(72, 12);
    f.fill([](int y, int x) { return bayer(y, x, 0, 200, 100, 0); });
    const std::vector<std::uint8_t> pic = convert(f, with(false), 24);
    for (int y = 0; y < f.h; ++y)
      for (int x = 0; x < f.w; ++x) ASSERT_EQ(bgr(pic, f, y, x), (std::array<int, 3>{0, 150, 0}));
  });
}

// Three interior sites of the edge-directed demosaic whose green needs the right rounding:
// a red site with a one-sided correction of -5 (trunc: -1), a blue site with the same
// correction (floor: -2), and a red site whose two gradients tie (trunc of -5/8: 0).
TEST(ConversionCases, ClearViewRoundsTowardZeroAtRedAndDownAtBlueSites) {
  for_each_simd_target([] {
    Frame f(40, 10);
    // Red site (2, 2): horizontal wins.
    f.at(2, 2) = 100, f.at(2, 0) = 100, f.at(2, 4) = 105, f.at(2, 1) = 50, f.at(2, 3) = 50;
    f.at(3, 2) = 100;
    // Blue site (3, 9): horizontal wins.
    f.at(3, 9) = 100, f.at(3, 7) = 100, f.at(3, 11) = 105, f.at(3, 8) = 50, f.at(3, 10) = 50;
    f.at(4, 9) = 100;
    // Red site (6, 6): dH = 1 + 2 = dV = 0 + 3.
    f.at(6, 6) = 100, f.at(6, 4) = 101, f.at(6, 8) = 101, f.at(4, 6) = 101, f.at(8, 6) = 102;
    f.at(6, 5) = 60, f.at(6, 7) = 61, f.at(5, 6) = 60, f.at(7, 6) = 60;
    const std::vector<std::uint8_t> pic = convert(f, with(true), 24);
    EXPECT_EQ(bgr(pic, f, 2, 2)[1], 49);  // -1 + (50 + 50) / 2
    EXPECT_EQ(bgr(pic, f, 3, 9)[1], 48);  // -2 + 50
    EXPECT_EQ(bgr(pic, f, 6, 6)[1], 60);  // 0 + 241 / 4
    EXPECT_EQ(bgr(pic, f, 2, 2)[2], 100);  // red of a red site is its sample
    EXPECT_EQ(bgr(pic, f, 3, 9)[0], 100);  // blue of a blue site likewise
  });
}

TEST(ConversionCases, RawDisplayIsTheMosaicBottomUpThroughGamma) {
  const GammaTable gamma = build_gamma_table(2.0f);
  for_each_simd_target([&] {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(flip);
      Frame f(8, 12);
      f.fill([](int y, int x) { return static_cast<std::uint8_t>(y * 16 + x); });
      ConversionOptions o;
      o.bRawDataShow = 1;
      o.bUpDown = flip;
      o.gammaEnabled = 1;
      const std::vector<std::uint8_t> pic = convert(f, o, 8, gamma);
      for (int r = 0; r < f.h; ++r) {
        // The mirror keeps row 0 and swaps r with H - r, so no row changes colour phase.
        const int src = !flip ? r : (r == 0 ? 0 : f.h - r);
        for (int x = 0; x < f.w; ++x) ASSERT_EQ(pic[r * 8 + x], gamma[f.at(src, x)]) << r << "," << x;
      }
    }
  });
}

TEST(ConversionCases, RawDisplayIsUpsideDownRelativeToTheDemosaic) {
  Frame f(16, 12);
  f.fill([](int y, int) { return static_cast<std::uint8_t>(y < 6 ? 200 : 10); });
  ConversionOptions raw;
  raw.bRawDataShow = 1;
  const std::vector<std::uint8_t> shown = convert(f, raw, 8);
  const std::vector<std::uint8_t> demosaiced = convert(f, with(false, true), 8);
  // Image row 3 (bright, near the top): first stored rows of the mosaic, last of the picture.
  EXPECT_EQ(shown[3 * 16], 200);
  EXPECT_EQ(shown[(12 - 1 - 3) * 16], 10);
  EXPECT_EQ(demosaiced[(12 - 1 - 3) * 16], 200);
  EXPECT_EQ(demosaiced[3 * 16], 10);
}

TEST(ConversionCases, PaddedRowsOfAnOddWidthAreZeroAndThePixelsFollowTheStride) {
  Frame f(1001, 8, 90);
  FrameConverter conv(2);
  ASSERT_EQ(conv.setup(f.w, f.h, 24), kConverterOk);
  ASSERT_EQ(conv.stride(), 3004u);
  ASSERT_EQ(conv.convert(f.s.data(), f.s.size(), with(true), kIdentity), 3004 * 8);
  for (int r = 0; r < f.h; ++r) {
    const std::uint8_t* row = conv.picture() + r * 3004;
    for (int i = 0; i < 3003; ++i) ASSERT_EQ(row[i], 90) << r << "," << i;
    ASSERT_EQ(row[3003], 0) << r;
  }
}

}  // namespace
}  // namespace kelm::test
