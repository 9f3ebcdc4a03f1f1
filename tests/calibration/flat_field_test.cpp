// Flat-field offsets from a reference and their correction of later frames.
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "flat_field.h"
#include "reference_bmp.h"

namespace {

using namespace kelm::test;

// A 4 x 4 RGGB reference: red at even/even, blue at odd/odd, green elsewhere.
std::vector<std::uint8_t> plain(std::uint8_t red, std::uint8_t green, std::uint8_t blue, int w = 4,
                                int h = 4) {
  std::vector<std::uint8_t> raw(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw[std::size_t(y) * w + x] = (y % 2 == 0 && x % 2 == 0) ? red : (y % 2 && x % 2) ? blue : green;
  return raw;
}

std::unique_ptr<kelm::FlatField> field_of(const std::vector<std::uint8_t>& raw, int w = 4, int h = 4) {
  kelm::CalibrationLoad load = kelm::parse_calibration_bmp(reference_bmp(raw, w, h));
  EXPECT_TRUE(load.image) << load.error;
  return load.image ? kelm::compute_flat_field(*load.image) : nullptr;
}

TEST(FlatField, OffsetsAreTheDistanceFromTheChannelMean) {
  std::vector<std::uint8_t> raw = plain(100, 150, 90);
  raw[2 * 4 + 2] = 80;  // one darker red sample, still above the floor
  raw[1 * 4 + 2] = 154; // one brighter green
  const auto f = field_of(raw);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->red.mean, 95u) << "(3 x 100 + 80) / 4: the mean takes every red sample";
  EXPECT_EQ(f->red.zeroed, 0u);
  EXPECT_EQ(f->green.mean, 150u);  // (7 x 150 + 154) / 8, truncated
  EXPECT_EQ(f->blue.mean, 90u);
  EXPECT_EQ(f->offsets[2 * 4 + 2], 15);
  EXPECT_EQ(f->offsets[0], -5);
  EXPECT_EQ(f->offsets[1 * 4 + 2], -4);
  EXPECT_EQ(f->offsets[0 * 4 + 1], 0);
  EXPECT_EQ(f->offsets[3 * 4 + 3], 0);
}

TEST(FlatField, SamplesBelowTheFloorStayOutOfTheMean) {
  std::vector<std::uint8_t> raw = plain(100, 200, 90);
  raw[0] = 19;         // red floor is 20
  raw[2] = 20;         // at the floor: measured
  raw[1] = 59;         // green floor is 60
  raw[3 * 4 + 3] = 0;  // blue
  const auto f = field_of(raw);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->red.zeroed, 1u);
  EXPECT_EQ(f->green.zeroed, 1u);
  EXPECT_EQ(f->blue.zeroed, 1u);
  EXPECT_EQ(f->red.mean, 73u) << "(20 + 100 + 100) / 3";
  EXPECT_EQ(f->green.mean, 200u);
  EXPECT_EQ(f->offsets[0], 73) << "a floored sample counts as 0";
  EXPECT_EQ(f->offsets[1], 127) << "200 saturates instead of wrapping to -56";
  EXPECT_EQ(f->offsets[2], 53);
  EXPECT_EQ(f->offsets[3 * 4 + 3], 90);
}

TEST(FlatField, OffsetsSaturateAtBothEnds) {
  std::vector<std::uint8_t> raw = plain(250, 70, 90, 8, 2);
  raw[0] = 30;   // red mean (30 + 3 x 250) / 4 = 195: +165 saturates at +127
  raw[1] = 255;  // green mean (7 x 70 + 255) / 8 = 93: -162 saturates at -128
  const auto f = field_of(raw, 8, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->offsets[0], 127);
  EXPECT_EQ(f->offsets[1], -128);
}

TEST(FlatField, AChannelWithEverySampleFlooredGetsNoOffsets) {
  const auto f = field_of(plain(10, 150, 5));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->red.measured);
  EXPECT_FALSE(f->blue.measured);
  EXPECT_TRUE(f->green.measured);
  EXPECT_EQ(f->red.zeroed, 4u);
  EXPECT_EQ(f->offsets[0], 0);
  EXPECT_EQ(f->offsets[3 * 4 + 3], 0);
}

TEST(FlatField, PaddedReferenceRowsLineUpWithTheFrame) {
  // Width 6: stored rows are 8 bytes; the offsets (and the frame) are 6 per row.
  std::vector<std::uint8_t> raw = plain(100, 100, 100, 6, 2);
  raw[5] = 90;  // green, last of row 0
  const auto f = field_of(raw, 6, 2);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->offsets.size(), 12u);
  EXPECT_EQ(f->green.mean, 98u) << "(5 x 100 + 90) / 6 green sites";
  EXPECT_EQ(f->offsets[5], 8);
  EXPECT_EQ(f->offsets[6], -2) << "row 1 starts at 6 in the frame, at 8 in the file";
  EXPECT_EQ(f->red.zeroed + f->green.zeroed + f->blue.zeroed, 0u) << "padding is not a sample";
}

TEST(FlatField, CorrectionClampsAt0And255) {
  kelm::FlatField f;
  f.width = 4;
  f.height = 1;
  f.offsets = {10, -10, 127, -128};
  std::vector<std::uint8_t> frame{250, 5, 100, 100};
  kelm::apply_flat_field(f, frame.data());
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{255, 0, 227, 0}));
}

TEST(FlatField, VectorCorrectionMatchesTheScalarOne) {
  std::mt19937 rng(3);
  // Lengths around the vector width and a full frame, so every tail length is seen.
  for (const int n : {1, 15, 16, 17, 63, 64, 65, 1000, 2048 * 1536 + 5}) {
    kelm::FlatField f;
    f.width = n;
    f.height = 1;
    f.offsets.resize(std::size_t(n));
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      f.offsets[i] = std::int8_t(rng());
      frame[i] = std::uint8_t(rng());
    }
    std::vector<std::uint8_t> expected = frame;
    kelm::apply_flat_field_scalar(f.offsets.data(), expected.data(), expected.size());
    kelm::apply_flat_field(f, frame.data());
    ASSERT_EQ(frame, expected) << n;
  }
}

}  // namespace
