// Defect maps from dark references, and the correction of later frames.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "defect_map.h"
#include "reference_bmp.h"

namespace {

using namespace kelm::test;

// Round-trips the raw samples through a BMP and the parser; when parsing fails the test is marked
// failed and an empty image is returned, so the caller still runs to its end.
kelm::CalibrationImage dark_reference(const std::vector<std::uint8_t>& raw, int width, int height) {
  kelm::CalibrationLoad load = kelm::parse_calibration_bmp(reference_bmp(raw, width, height));
  EXPECT_TRUE(load.image) << load.error;
  return load.image ? *load.image : kelm::CalibrationImage{};
}

TEST(DefectMap, SamplesAboveTheThresholdAreDefects) {
  std::vector<std::uint8_t> raw(16 * 4, 20);
  raw[1] = 64;   // the threshold itself: not a defect
  raw[18] = 65;  // one above: a defect
  raw[63] = 255;
  const auto map = kelm::find_defects(dark_reference(raw, 16, 4));
  ASSERT_TRUE(map);
  EXPECT_EQ(map->width, 16);
  EXPECT_EQ(map->height, 4);
  // Positions are row-major indices into the unpadded frame, in ascending order.
  EXPECT_EQ(map->positions, (std::vector<std::uint32_t>{18, 63}));
}

TEST(DefectMap, MoreThan2000DefectsAreRefused) {
  struct Case {
    int defects;
    bool accepted;
  };
  // 2000 defects is the last accepted count; any count above it gives no map.
  for (const Case c : {Case{2000, true}, Case{2001, false}, Case{5000, false}}) {
    std::vector<std::uint8_t> raw(100 * 60, 10);
    // The first c.defects samples read 200, above the threshold, and the rest 10.
    std::fill_n(raw.begin(), c.defects, 200);
    const kelm::CalibrationImage reference = dark_reference(raw, 100, 60);
    const auto map = kelm::find_defects(reference);
    EXPECT_EQ(map.has_value(), c.accepted) << c.defects;
    if (map) {
      EXPECT_EQ(map->positions.size(), std::size_t(c.defects));
    }
    // Counting stops one past the limit, so 5000 defects still count as 2001.
    EXPECT_EQ(kelm::count_defects(reference), std::size_t(std::min(c.defects, 2001)))
        << "counting stops once the limit is passed";
  }
}

TEST(DefectMap, DefectsTakeTheMeanOfTheirRowNeighbours) {
  // Width 6 leaves padding in every stored row: the frame itself has none.
  const int w = 6, h = 3;
  std::vector<std::uint8_t> dark(w * h, 0);
  dark[1 * w + 3] = 90;  // inside a row
  dark[0 * w + 0] = 90;  // first column
  dark[2 * w + 5] = 90;  // last column
  const auto map = kelm::find_defects(dark_reference(dark, w, h));
  ASSERT_TRUE(map);

  std::vector<std::uint8_t> frame(w * h, 7);
  frame[1 * w + 2] = 100;
  frame[1 * w + 3] = 255;
  frame[1 * w + 4] = 51;
  frame[0 * w + 1] = 33;
  frame[2 * w + 4] = 44;
  std::vector<std::uint8_t> expected = frame;
  expected[1 * w + 3] = 75;  // (100 + 51) / 2, truncated
  expected[0 * w + 0] = 33;  // its one neighbour
  expected[2 * w + 5] = 44;
  // Corrects the frame in place: a defect in the first or last column has a single row neighbour,
  // and its value is copied.
  kelm::correct_defects(*map, frame.data());
  EXPECT_EQ(frame, expected);
}

TEST(DefectMap, AOneColumnFrameIsLeftAlone) {
  // Both samples at 200 are found as defects, but a frame one sample wide gives them no row
  // neighbours, so the frame keeps its values.
  const auto map = kelm::find_defects(dark_reference({200, 200, 0}, 1, 3));
  ASSERT_TRUE(map);
  std::vector<std::uint8_t> frame{1, 2, 3};
  kelm::correct_defects(*map, frame.data());
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
