// The camera object's one-byte encoding of the colour offsets.
#include <limits>

#include <gtest/gtest.h>

#include "colour_offset.h"

namespace {

TEST(ColourOffset, SignBitAndHalvedSevenBitMagnitude) {
  struct Case {
    int value;
    int byte;
  };
  // Each case pairs an offset with its byte: the sign goes to the top bit and the magnitude is
  // halved, keeping the low seven bits, so 300 gives 150 & 0x7F = 0x16, 256 gives 0, and -1 gives
  // 0x80.
  const Case cases[] = {{0, 0x00},   {1, 0x00},   {-1, 0x80},   {-5, 0x82},  {2, 0x01},
                        {255, 0x7F}, {-255, 0xFF}, {256, 0x00}, {300, 0x16}, {-300, 0x96},
                        {std::numeric_limits<int>::min(), 0x80}};
  for (const Case& c : cases)
    EXPECT_EQ(kelm::encode_colour_offset(c.value), c.byte) << "offset " << c.value;
}

}  // namespace
