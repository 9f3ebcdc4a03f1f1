// The camera object through the public API against the real simulator: opening and releasing
// cameras, frame fetches, failures and reopening.
#include <cstdlib>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmapi.h"
#include "sim_cam.h"

namespace {

using kelm::test::SimCam;

// A buffer of w x h bytes plus guard bytes that must never change.
struct RawBuffer {
  static constexpr std::size_t kGuard = 4096;
  static constexpr std::uint8_t kGuardByte = 0x5A;
  RawBuffer(int w, int h) : bytes(std::size_t(w) * std::size_t(h) + kGuard, kGuardByte) {
    info = CapInfo{bytes.data(), h, w, 0, 0, 50, {44, 44, 44}, 0};
  }
  bool guard_intact() const {
    for (std::size_t i = bytes.size() - kGuard; i < bytes.size(); ++i)
      if (bytes[i] != kGuardByte) return false;
    return true;
  }
  std::vector<std::uint8_t> bytes;
  CapInfo info;
};

class CameraApi : public ::testing::Test {
 protected:
  explicit CameraApi(std::vector<std::string> args = {}) : sim_(std::move(args)) {
    sim_.export_device_dir();
  }
  ~CameraApi() override {
    for (KelmHandle& h : handles_)
      if (h) KelmUninitialize(&h);
  }

  // A handle slot that the fixture releases at the end.
  KelmHandle& slot() { return handles_.emplace_back(nullptr); }

  KelmHandle open(int32_t expected_index = 0) {
    KelmHandle& h = slot();
    RawBuffer b(64, 64);
    int32_t index = -1;
    EXPECT_EQ(KelmInitialize("Pelmar", &index, &b.info, &h), KELM_OK);
    EXPECT_EQ(index, expected_index);
    return h;
  }

  SimCam sim_;
  std::deque<KelmHandle> handles_;  // references from slot() stay valid as it grows
};

class TwoCameras : public CameraApi {
 protected:
  TwoCameras() : CameraApi({"--cameras", "2"}) {}
};

TEST_F(TwoCameras, EachHandleTakesTheNextFreeCameraAndAThirdFindsNone) {
  KelmHandle first = open(0);
  KelmHandle second = open(1);
  char serial[40];
  ASSERT_EQ(KelmGetSerialsNum(first, serial), KELM_OK);
  EXPECT_STREQ(serial, "KELMSIM-0");
  ASSERT_EQ(KelmGetSerialsNum(second, serial), KELM_OK);
  EXPECT_STREQ(serial, "KELMSIM-1");
  int32_t count = -1;
  ASSERT_EQ(KelmGetTotalDeviceNum(first, &count), KELM_OK);
  EXPECT_EQ(count, 1) << "devices that opened during the scan, up to the one taken";

  KelmHandle& third = slot();
  RawBuffer b(64, 64);
  int32_t index = -1;
  EXPECT_EQ(KelmInitialize("Pelmar", &index, &b.info, &third), KELM_ERR_NO_DEVICE);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(KelmGetRawFrame(third, &b.info), KELM_ERR_FRAME);

  // Releasing the first frees its camera for the next scan.
  ASSERT_EQ(KelmUninitialize(&handles_[0]), KELM_OK);
  EXPECT_EQ(KelmInitialize("Pelmar", &index, &b.info, &third), KELM_OK);
  EXPECT_EQ(index, 0);
}

TEST_F(CameraApi, InitializeOnAHeldHandleReleasesItFirst) {
  KelmHandle& h = slot();
  RawBuffer b(64, 64);
  int32_t index = -1;
  ASSERT_EQ(KelmInitialize("Pelmar", &index, &b.info, &h), KELM_OK);
  // One camera only: this succeeds only if the handle's camera was released first.
  ASSERT_EQ(KelmInitialize("Pelmar", &index, &b.info, &h), KELM_OK);
  EXPECT_EQ(index, 0);
  EXPECT_NE(h, nullptr);
}

TEST_F(CameraApi, RawFrameFillsExactlyTheRequestedWindow) {
  KelmHandle h = open();
  for (auto [w, h_] : {std::pair{800, 600}, {640, 480}, {250, 200}}) {
    RawBuffer b(w, h_);
    ASSERT_EQ(KelmGetRawFrame(h, &b.info), KELM_OK) << w << "x" << h_;
    EXPECT_TRUE(b.guard_intact()) << w << "x" << h_;
    EXPECT_NE(b.bytes[std::size_t(w) * std::size_t(h_) - 1], RawBuffer::kGuardByte);
  }
}

TEST_F(CameraApi, FailedFetchReopensAndFramesFlowAgainAfterReplug) {
  KelmHandle h = open();
  RawBuffer b(320, 240);
  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_ERR_FRAME);  // reopen finds nothing
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_ERR_FRAME);
  std::uint16_t value = 0;
  EXPECT_EQ(KelmRegOperation(h, 112, &value, 0), KELM_ERR_NO_DEVICE) << "the link stays closed";
  int32_t count = -1;
  EXPECT_EQ(KelmGetTotalDeviceNum(h, &count), KELM_OK);
  EXPECT_EQ(count, 0) << "no device opened during the last scan";

  ASSERT_EQ(sim_.control("replug 0"), "ok");
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_ERR_FRAME);  // fails on the closed link, reopens
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_OK);
  EXPECT_EQ(KelmRegOperation(h, 114, &value, 0), KELM_OK);
  EXPECT_EQ(value, 320);
}

TEST_F(CameraApi, OversizeAnnouncementFailsWithoutWritingPastTheBuffer) {
  KelmHandle h = open();
  RawBuffer b(320, 240);
  ASSERT_EQ(sim_.control("fault 0 oversize 1"), "ok");
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_ERR_FRAME);
  EXPECT_TRUE(b.guard_intact());
  EXPECT_EQ(KelmGetRawFrame(h, &b.info), KELM_OK);
  EXPECT_TRUE(b.guard_intact());
}

TEST_F(CameraApi, ViewStatesAndFetchArgumentsAreCheckedBeforeTheDevice) {
  KelmHandle h = open();
  float fps = -1;
  EXPECT_EQ(KelmGetFrameRate(h, &fps), KELM_ERR_NO_VIEW);
  EXPECT_EQ(KelmPauseView(h, 1), KELM_ERR_NO_VIEW);
  EXPECT_EQ(KelmStopView(h), KELM_OK) << "stopping without a view is harmless";

  ASSERT_EQ(KelmStartView(h, "view", 0x10CF0000, 0, 0, -1, -1, nullptr, 0), KELM_OK);
  ASSERT_EQ(KelmPauseView(h, 1), KELM_OK);
  // A second start is refused as busy and resumes the paused view.
  EXPECT_EQ(KelmStartView(h, "view", 0x10CF0000, 0, 0, -1, -1, nullptr, 0), KELM_ERR_BUSY);
  std::vector<std::uint8_t> copy(2048 * 1536 * 3);
  EXPECT_EQ(KelmGetPausedFrame(h, copy.data()), KELM_ERR_STATE) << "no longer paused";
  std::uint16_t oh = 0, ov = 0, w = 0, hh = 0;
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  EXPECT_EQ(KelmSizeCalibration(h, &oh, &ov, &w, &hh, 0), KELM_ERR_BUSY);
  EXPECT_EQ(KelmStopView(h), KELM_OK);
  EXPECT_EQ(KelmGetFrameRate(h, &fps), KELM_ERR_NO_VIEW);
  const std::string recorded = sim_.control("recorded 0");
  EXPECT_EQ(recorded.find("2c 00 0e 00 06 00 00 00"), std::string::npos) << "no register command while viewing";

  ASSERT_EQ(sim_.control("record 0 on"), "ok");  // starts a fresh recording
  RawBuffer b(64, 64);
  EXPECT_EQ(KelmGetRgbFrame(h, &b.info, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetRawFrameToBmp(h, &b.info, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(sim_.control("recorded 0"), "(none)") << "nothing reached the device";
}

TEST_F(CameraApi, SizeCalibrationWritesAndReadsTheSensorWindowRegisters) {
  KelmHandle h = open();
  std::uint16_t oh = 32, ov = 16, w = 1024, hh = 768;
  ASSERT_EQ(KelmSizeCalibration(h, &oh, &ov, &w, &hh, 1), KELM_OK);
  std::uint16_t r[4] = {0, 0, 0, 0};
  ASSERT_EQ(KelmSizeCalibration(h, &r[0], &r[1], &r[2], &r[3], 0), KELM_OK);
  EXPECT_EQ(r[0], 32);
  EXPECT_EQ(r[1], 16);
  EXPECT_EQ(r[2], 1024);
  EXPECT_EQ(r[3], 768);
}

}  // namespace
