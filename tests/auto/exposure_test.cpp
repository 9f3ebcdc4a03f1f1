// The exposure step on made-up window sums: the eighth-of-the-distance move, the limits that end
// it, the step limit and the start/stop rules.
#include <gtest/gtest.h>

#include "auto_exposure.h"
#include "loop_sums.h"

namespace kelm {
namespace {

using autotest::device_exposure;
using autotest::request_with;
using autotest::sums_of;

// Does nothing; only its address matters, compared with the finishing report's fn.
void record(std::int32_t, void*) {}

TEST(ExposureStep, MovesByAnEighthOfTheDistanceOrFinishes) {
  struct Case {
    const char* what;
    std::uint8_t target;
    unsigned mean;
    std::int32_t before, after;  // device units
    bool finished;
  };
  // Device limits are 20 and 300. A step is (target − mean) / 8 truncated: 180 − 80 = 100 gives
  // +12 (90 → 102), 180 − 255 = −75 gives −9 (100 → 91). A distance under 8 gives 0, which
  // finishes.
  const Case cases[] = {
      {"7 below target rounds to no step: done", 180, 173, 90, 90, true},
      {"7 above as well", 180, 187, 90, 90, true},
      {"100 below: up by 12", 180, 80, 90, 102, false},
      {"too bright rounds toward zero", 180, 255, 100, 91, false},
      {"another target", 100, 180, 100, 90, false},
      {"up to 301 stops at 300", 180, 0, 279, 300, true},
      {"down past 20 stops at 20", 180, 255, 25, 20, true},
      {"a dark picture above 300 is not darkened", 180, 0, 370, 370, true},
      // A move towards a limit that ends beyond it is clamped to it and finishes.
      {"a bright picture above 300 ends at 300", 180, 255, 370, 300, true},
      {"a bright picture far above 300 ends at 300", 180, 255, 1000, 300, true},
      {"a dark picture below 20 ends at 20", 180, 170, 10, 20, true},
      {"a bright picture below 20 is not brightened", 180, 255, 10, 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AutoExposure ae;
    int user = 0;
    ASSERT_TRUE(ae.set(1, c.target, record, &user));
    // The gains are fixed at 44; only the exposure, given in device units, matters here.
    AutoSettings info = request_with(44, 44, 44, c.before);
    auto report = ae.step(sums_of(c.mean, c.mean, c.mean), info);
    EXPECT_EQ(device_exposure(info), c.after);
    ASSERT_EQ(report.has_value(), c.finished);
    EXPECT_EQ(ae.running(), !c.finished);
    if (report) {
      // The report carries the caller-scale exposure, the device value less 20, along with the
      // callback and user pointer given to set.
      EXPECT_EQ(report->result, c.after - 20);
      EXPECT_EQ(report->fn, &record);
      EXPECT_EQ(report->user, &user);
    } else {
      // A run that carries on has counted this one step.
      EXPECT_EQ(ae.steps(), 1);
    }
  }
}

TEST(ExposureStep, MeanIsTakenOverAllThreeChannels) {
  AutoExposure ae;
  ae.set(1, 180, nullptr, nullptr);
  AutoSettings info = request_with(44, 44, 44, 90);
  // (90 + 180 + 255) / 3 = 175: close enough; any single channel would have moved it.
  EXPECT_TRUE(ae.step(sums_of(90, 180, 255), info));
  EXPECT_EQ(device_exposure(info), 90);
}

TEST(ExposureStep, GivesUpAfterTenSteps) {
  AutoExposure ae;
  ae.set(1, 180, record, nullptr);
  AutoSettings info = request_with(44, 44, 44, 90);
  // Each frame is 80 below target and moves the exposure by 80 / 8 = 10, so ten steps take it from
  // 90 to 190.
  for (int i = 0; i < AutoExposure::kMaxSteps; ++i)
    ASSERT_FALSE(ae.step(sums_of(100, 100, 100), info)) << i;
  EXPECT_EQ(device_exposure(info), 190);
  // With the step limit reached, the next frame moves nothing and reports with result 190 − 20 =
  // 170, and the step count goes back to zero.
  auto report = ae.step(sums_of(100, 100, 100), info);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->result, 170);
  EXPECT_EQ(device_exposure(info), 190);
  EXPECT_EQ(ae.steps(), 0);
}

TEST(ExposureSet, StartStopAndRefusals) {
  AutoExposure ae;
  // Stopping with nothing running is refused.
  EXPECT_FALSE(ae.set(0, 180, nullptr, nullptr));
  // Only the low byte of the target is taken; here it is zero.
  ASSERT_TRUE(ae.set(1, 0x2A00, nullptr, nullptr));
  EXPECT_EQ(ae.target(), 180) << "a zero low byte means the default";
  AutoSettings info = request_with(44, 44, 44, 90);
  // One step at mean 100: 80 / 8 = 10, so the device exposure goes 90 → 100.
  ae.step(sums_of(100, 100, 100), info);
  EXPECT_FALSE(ae.set(1, 120, record, nullptr)) << "a second start leaves the run alone";
  EXPECT_EQ(ae.steps(), 1);
  EXPECT_EQ(ae.target(), 180);
  EXPECT_TRUE(ae.set(0, 0, nullptr, nullptr));
  EXPECT_FALSE(ae.step(sums_of(100, 100, 100), info)) << "stopping makes no report";
  EXPECT_EQ(device_exposure(info), 100);
  // A negative first argument starts as well; 0x1C8 keeps its low byte 0xC8.
  ASSERT_TRUE(ae.set(-1, 0x1C8, nullptr, nullptr));
  EXPECT_EQ(ae.target(), 0xC8);
  EXPECT_EQ(ae.steps(), 0);
}

}  // namespace
}  // namespace kelm
