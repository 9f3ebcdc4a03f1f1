// The per-frame entry the view calls: order and delivery of the reports, stale frames, overlays,
// grey and raw pictures, and focus moves through the mover.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "auto_functions.h"
#include "loop_sums.h"
#include "synthetic_frame.h"

namespace kelm {
namespace {

using autotest::SyntheticFrame;

// Records every callback in the order it ran, with the thread it ran on and the last result, so
// tests can check order, count and thread.
struct Log {
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  std::uint32_t awb = 0;
  std::int32_t ae = 0;
};

// The user pointer given to set_awb must point to a Log.
void on_awb(std::uint32_t result, void* user) {
  auto* log = static_cast<Log*>(user);
  log->events.push_back("awb");
  log->threads.push_back(std::this_thread::get_id());
  log->awb = result;
}

void on_ae(std::int32_t result, void* user) {
  auto* log = static_cast<Log*>(user);
  log->events.push_back("ae");
  log->threads.push_back(std::this_thread::get_id());
  log->ae = result;
}

// Keeps every focus move so a test sees what a step sent instead of driving a device.
struct RecordingMover final : FocusMover {
  std::vector<FocusMove> moves;
  void move_focus(const FocusMove& move) override { moves.push_back(move); }
};

// All three gains get the same value; the exposure is in device units.
AutoSettings request(std::uint8_t gain, std::int32_t device_exposure) {
  return autotest::request_with(gain, gain, gain, device_exposure);
}

TEST(AutoFunctions, ReportsOnceEachOnTheCallingThreadWhiteBalanceFirst) {
  AutoFunctions autos;
  Log log;
  ASSERT_TRUE(autos.set_awb(1, 180, on_awb, &log, true));
  ASSERT_TRUE(autos.set_ae(1, 180, on_ae, &log));
  SyntheticFrame f(64, 48, 24);
  f.fill(180, 180, 180);
  AutoSettings r = request(44, 121);
  RecordingMover mover;
  AutoFrame v = f.view();
  // Both loops judge the picture as converted: had exposure seen the white-balance window
  // already darkened (170), it would have taken a step.
  EXPECT_FALSE(autos.step(v, r, mover, true));
  ASSERT_EQ(log.events, (std::vector<std::string>{"awb", "ae"}));
  EXPECT_EQ(log.threads[0], std::this_thread::get_id());
  EXPECT_EQ(log.threads[1], std::this_thread::get_id());
  // Gains gain[0], gain[1] and gain[2] fill bytes 0 to 2, and byte 3 holds (121 - 20) / 2 = 50
  // from the device exposure.
  EXPECT_EQ(log.awb, 44u | 44u << 8 | 44u << 16 | 50u << 24);
  // The exposure report is the device exposure less 20: 121 - 20 = 101.
  EXPECT_EQ(log.ae, 101);
  EXPECT_FALSE(autos.awb_running());
  EXPECT_FALSE(autos.ae_running());

  f.fill(180, 180, 180);
  AutoFrame again = f.view();
  autos.step(again, r, mover, true);
  EXPECT_EQ(log.events.size(), 2u) << "a finished loop reports once";
  EXPECT_TRUE(mover.moves.empty());
}

TEST(AutoFunctions, StaleFramesAreNeitherMeasuredNorCounted) {
  AutoFunctions autos;
  Log log;
  autos.set_ae(1, 180, on_ae, &log);
  RecordingMover mover;
  AutoSettings r = request(44, 90);
  for (int i = 0; i < 15; ++i) {  // more stale frames than the loop has steps
    SyntheticFrame f(64, 48, 24);
    f.fill(100, 100, 100);
    AutoFrame v = f.view();
    ASSERT_FALSE(autos.step(v, r, mover, false));
    EXPECT_EQ(f.at(32, 24)[0], 90) << "the measured area is still shown darker";
  }
  EXPECT_EQ(autotest::device_exposure(r), 90);
  EXPECT_TRUE(autos.ae_running());
  EXPECT_TRUE(log.events.empty());

  SyntheticFrame f(64, 48, 24);
  f.fill(100, 100, 100);
  AutoFrame v = f.view();
  EXPECT_TRUE(autos.step(v, r, mover, true)) << "a fresh frame changes the request";
  EXPECT_EQ(autotest::device_exposure(r), 100);
}

TEST(AutoFunctions, GreyPictureEndsWhiteBalanceButNotExposure) {
  AutoFunctions autos;
  Log log;
  autos.set_awb(1, 180, on_awb, &log, true);  // started while the preview was in colour
  autos.set_ae(1, 180, on_ae, &log);
  SyntheticFrame f(64, 48, 8);
  f.fill(100, 0, 0);
  AutoSettings r = request(30, 90);
  RecordingMover mover;
  AutoFrame v = f.view();
  EXPECT_TRUE(autos.step(v, r, mover, true));
  ASSERT_EQ(log.events, std::vector<std::string>{"awb"});
  // The top byte is (90 - 20) / 2 = 35, from the device exposure 90 before exposure stepped it to
  // 100.
  EXPECT_EQ(log.awb, 30u | 30u << 8 | 30u << 16 | 35u << 24);
  EXPECT_EQ(r.gain[0], 30);
  EXPECT_EQ(autotest::device_exposure(r), 100) << "exposure steps on the grey values";
  EXPECT_TRUE(autos.ae_running());
  // A white balance start while the preview is grey is refused.
  EXPECT_FALSE(autos.set_awb(1, 180, on_awb, &log, false));
}

TEST(AutoFunctions, PictureTooSmallToMeasureEndsBothLoops) {
  AutoFunctions autos;
  Log log;
  autos.set_awb(1, 180, on_awb, &log, true);
  autos.set_ae(1, 180, on_ae, &log);
  // A 2 x 2 picture is too small to measure; both loops end and report at once.
  SyntheticFrame f(2, 2, 24);
  AutoSettings r = request(44, 90);
  RecordingMover mover;
  AutoFrame v = f.view();
  autos.step(v, r, mover, true);
  EXPECT_EQ(log.events, (std::vector<std::string>{"awb", "ae"}));
  // 90 - 20 = 70: the exposure was left unchanged when the loop ended.
  EXPECT_EQ(log.ae, 70);
}

TEST(AutoFunctions, FocusMovesGoThroughTheMoverAndTheMarkerIsDrawn) {
  AutoFunctions autos;
  ASSERT_TRUE(autos.set_af(1));
  EXPECT_FALSE(autos.set_af(1));
  RecordingMover mover;
  AutoSettings r = request(44, 90);
  SyntheticFrame f(64, 48, 24);
  AutoFrame v = f.view();
  EXPECT_TRUE(autos.step(v, r, mover, true));
  ASSERT_EQ(mover.moves.size(), 1u);
  EXPECT_EQ(mover.moves[0], (FocusMove{FocusDirection::Backward, 20}));
  const std::uint8_t* corner = f.at(24, 18);  // focus window of 64 x 48: columns 24..39, rows 18..29
  // The green byte at the window's top-left corner shows the marker was drawn.
  EXPECT_EQ(corner[1], 255);

  SyntheticFrame stale(64, 48, 24);
  AutoFrame sv = stale.view();
  EXPECT_FALSE(autos.step(sv, r, mover, false));
  EXPECT_EQ(mover.moves.size(), 1u) << "a stale frame does not move the motor";

  SyntheticFrame raw(64, 48, 8);
  // view(true) marks the picture as raw display.
  AutoFrame rv = raw.view(true);
  EXPECT_FALSE(autos.step(rv, r, mover, true));
  EXPECT_FALSE(autos.af_running()) << "raw display ends the search";
  EXPECT_EQ(raw.at(24, 18)[0], 0) << "and nothing is drawn on the raw picture";
  EXPECT_EQ(mover.moves.size(), 1u);
}

// Lets the white balance callback reach the AutoFunctions that is reporting to it.
struct Restarter {
  AutoFunctions* autos;
  bool restarted = false;
};

void restart_from_callback(std::uint32_t, void* user) {
  auto* r = static_cast<Restarter*>(user);
  // The restart happens inside the report, while step is still running, and the test expects
  // set_awb to accept it and leave the loop running after step returns.
  r->restarted = r->autos->set_awb(1, 180, restart_from_callback, user, true);
}

TEST(AutoFunctions, ACallbackMayStartTheLoopAgain) {
  AutoFunctions autos;
  Restarter restarter{&autos};
  autos.set_awb(1, 180, restart_from_callback, &restarter, true);
  SyntheticFrame f(64, 48, 24);
  f.fill(180, 180, 180);
  AutoSettings r = request(44, 90);
  RecordingMover mover;
  AutoFrame v = f.view();
  autos.step(v, r, mover, true);
  EXPECT_TRUE(restarter.restarted);
  EXPECT_TRUE(autos.awb_running());
}

}  // namespace
}  // namespace kelm
