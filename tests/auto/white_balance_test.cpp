// The white-balance step on made-up window sums: the gain steps, the two range rules that trade
// gain for exposure, the step limit, the result word and the start/stop rules.
#include <gtest/gtest.h>

#include "auto_white_balance.h"
#include "loop_sums.h"

namespace kelm {
namespace {

using autotest::device_exposure;
using autotest::request_with;
using autotest::sums_of;

// Does nothing; its address is compared with the report's fn.
void record(std::uint32_t, void*) {}

// Starts a loop on a colour preview (last argument true), which every step test needs; set must
// accept it.
AutoWhiteBalance started(std::int32_t target = 180) {
  AutoWhiteBalance awb;
  EXPECT_TRUE(awb.set(1, target, record, nullptr, true));
  return awb;
}

TEST(WhiteBalanceStep, BalancedGreyFinishesAtOnceAndReportsTheValues) {
  AutoWhiteBalance awb = started();
  int user = 0;
  ASSERT_FALSE(awb.set(1, 180, record, &user, true));  // already running: not taken
  AutoSettings info = request_with(44, 44, 44, 121);         // caller exposure 101
  auto report = awb.step(sums_of(180, 180, 180), info);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->fn, &record);
  // The bytes from low to high are gain[0], gain[1], gain[2], then half the caller exposure, 101 /
  // 2 = 50.
  EXPECT_EQ(report->result, 44u | 44u << 8 | 44u << 16 | 50u << 24);
  EXPECT_FALSE(awb.running());
  EXPECT_EQ(awb.steps(), 0);
  EXPECT_EQ(info.gain[0], 44);
  EXPECT_EQ(device_exposure(info), 121);
}

TEST(WhiteBalanceStep, EachGainMovesByAnEighthOfItsChannelsDistance) {
  struct Case {
    const char* what;
    unsigned blue, green, red;       // channel means
    std::uint8_t gains[3];           // red, green, blue before
    std::uint8_t expected[3];
  };
  // Each gain moves by (target − its channel's mean) / 8, truncated. Red 80 gives +12; blue 255
  // gives −75 / 8 = −9 and green 189 gives −1. Red 255 on gain 5 would reach −4 and is held at 1.
  const Case cases[] = {
      {"red mean 100 below target", 180, 180, 80, {40, 40, 40}, {52, 40, 40}},
      {"above target rounds toward zero", 255, 189, 180, {30, 30, 30}, {30, 29, 21}},
      {"7 either side is close enough for that channel", 173, 187, 100, {40, 40, 40}, {50, 40, 40}},
      {"a gain never drops below 1", 180, 180, 255, {5, 40, 40}, {1, 40, 40}},
      {"bright blue, dark green", 230, 140, 180, {20, 20, 50}, {20, 25, 44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AutoWhiteBalance awb = started();
    AutoSettings info = request_with(c.gains[0], c.gains[1], c.gains[2], 90);
    // A step that still moves reports nothing and leaves the exposure alone.
    EXPECT_FALSE(awb.step(sums_of(c.blue, c.green, c.red), info));
    EXPECT_EQ(info.gain[0], c.expected[0]);
    EXPECT_EQ(info.gain[1], c.expected[1]);
    EXPECT_EQ(info.gain[2], c.expected[2]);
    EXPECT_EQ(device_exposure(info), 90);
    EXPECT_EQ(awb.steps(), 1);
    EXPECT_TRUE(awb.running());
  }
}

// The caller exposure is the device value − 20, and a sixth is the caller value / 6, truncated.
TEST(WhiteBalanceStep, LowGainsAreRaisedAndTheExposureLoweredByASixth) {
  struct Case {
    std::int32_t device_exposure, expected;
  };
  // caller 120 loses 20; 5 has no sixth to lose; 0 and below end at device 20.
  const Case cases[] = {{140, 120}, {25, 25}, {20, 20}, {14, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_exposure);
    AutoWhiteBalance awb = started();
    AutoSettings info = request_with(10, 10, 10, c.device_exposure);
    EXPECT_FALSE(awb.step(sums_of(180, 180, 180), info));  // converged, but the gains are too low
    // Balanced means give no gain step, yet each gain of 10 ends at 25.
    EXPECT_EQ(info.gain[0], 25);
    EXPECT_EQ(info.gain[1], 25);
    EXPECT_EQ(info.gain[2], 25);
    EXPECT_EQ(device_exposure(info), c.expected);
    EXPECT_EQ(awb.steps(), 1);
  }
}

TEST(WhiteBalanceStep, AGainAboveSixtyTradesGainForExposure) {
  struct Case {
    const char* what;
    std::int32_t device_exposure, expected;
  };
  const Case cases[] = {
      {"below 60 the exposure rises by 10", 60, 70},
      {"from 60 on by a third", 170, 220},
      {"raised no further than caller 300", 310, 320},
      {"an exposure already above that is not lowered", 370, 370},
      {"a negative caller exposure rises to 0, not to the top", 0, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AutoWhiteBalance awb = started();
    // Device 60 is caller 40, and +10 makes 50, device 70. Device 170 is caller 150, and +150 / 3
    // = 50 makes 200, device 220.
    AutoSettings info = request_with(62, 30, 20, c.device_exposure);
    EXPECT_FALSE(awb.step(sums_of(180, 180, 180), info));
    EXPECT_EQ(info.gain[0], 47);  // above 30: -15
    EXPECT_EQ(info.gain[1], 25);  // 30 or less: -5
    EXPECT_EQ(info.gain[2], 15);
    EXPECT_EQ(device_exposure(info), c.expected);
  }
  // A gain step that overshoots 63 is held there first, then traded down.
  AutoWhiteBalance awb = started();
  AutoSettings info = request_with(55, 40, 3, 60);
  awb.step(sums_of(180, 180, 0), info);  // red +22 -> 63 -> 48; blue 3 - 5 -> 1
  EXPECT_EQ(info.gain[0], 48);
  // Green's mean is on target, yet it drops by 15 from 40, as gains above 30 do here.
  EXPECT_EQ(info.gain[1], 25);
  EXPECT_EQ(info.gain[2], 1);
}

TEST(WhiteBalanceStep, GivesUpAfterTwentySteps) {
  AutoWhiteBalance awb = started();
  AutoSettings info = request_with(30, 30, 30, 90);
  for (int i = 0; i < AutoWhiteBalance::kMaxSteps; ++i)
    ASSERT_FALSE(awb.step(sums_of(180, 180, 172), info)) << i;  // red creeps up by 1 a step
  // A red mean of 172 is 8 below target, so red rises by 1 a step: 30 + 20 = 50.
  EXPECT_EQ(info.gain[0], 50);
  auto report = awb.step(sums_of(180, 180, 172), info);
  ASSERT_TRUE(report);
  EXPECT_EQ(info.gain[0], 50);  // the reporting frame changes nothing
  // The result's low byte is gain[0], red.
  EXPECT_EQ(report->result & 0xFF, 50u);
  EXPECT_FALSE(awb.running());
}

TEST(WhiteBalanceResult, ExposureByteHoldsHalfTheCallerExposure) {
  struct Case {
    std::int32_t device_exposure;
    std::uint32_t byte;
  };
  // The byte is (device − 20) / 2, capped at 255 and never below 0. So 121 → 50, 531 → 511 / 2 =
  // 255, 1020 → 500 held at 255, and 0 → caller −20 → 0.
  const Case cases[] = {{121, 50}, {20, 0}, {530, 255}, {531, 255}, {1020, 255}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_exposure);
    EXPECT_EQ(awb_result_word(request_with(1, 2, 3, c.device_exposure)),
              1u | 2u << 8 | 3u << 16 | c.byte << 24);
  }
}

TEST(WhiteBalanceSet, StartStopAndRefusals) {
  AutoWhiteBalance awb;
  // The target is 180 before any start.
  EXPECT_EQ(awb.target(), 180);
  EXPECT_FALSE(awb.set(0, 100, record, nullptr, true)) << "already stopped";
  EXPECT_FALSE(awb.set(1, 100, record, nullptr, false)) << "a grey preview cannot be balanced";
  EXPECT_FALSE(awb.running());

  // Only the low byte of the target is taken: 0x1FF gives 0xFF.
  ASSERT_TRUE(awb.set(1, 0x1FF, record, nullptr, true));
  EXPECT_EQ(awb.target(), 0xFF);
  AutoSettings info = request_with(30, 30, 30, 90);
  awb.step(sums_of(100, 100, 100), info);
  EXPECT_EQ(awb.steps(), 1);
  // While running, a second start is refused and leaves the step count and target as they were.
  EXPECT_FALSE(awb.set(7, 50, record, nullptr, true)) << "any non-zero start is a start";
  EXPECT_EQ(awb.steps(), 1);
  EXPECT_EQ(awb.target(), 0xFF);

  EXPECT_TRUE(awb.set(0, 0, nullptr, nullptr, false));  // stopping is always possible
  EXPECT_FALSE(awb.running());
  EXPECT_FALSE(awb.step(sums_of(100, 100, 100), info)) << "a stopped loop neither steps nor reports";

  ASSERT_TRUE(awb.set(1, 0x100, nullptr, nullptr, true));
  EXPECT_EQ(awb.target(), 180) << "a zero low byte means the default";
  // The new run starts its step count at zero.
  EXPECT_EQ(awb.steps(), 0);
}

}  // namespace
}  // namespace kelm
