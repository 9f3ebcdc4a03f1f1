// The camera object through the public API against the real simulator: opening and releasing
// cameras, frame fetches, failures and reopening.
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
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

namespace {

std::atomic<int> g_pictures{0};
void count_picture(std::uint8_t*, std::int32_t*, void*) { g_pictures.fetch_add(1); }

bool wait_for_pictures(int n) {
  const int target = g_pictures.load() + n;
  for (int i = 0; i < 4000 && g_pictures.load() < target; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return g_pictures.load() >= target;
}

// A null argument is refused with 2 where the state lets the call through, without a word to
// the device; where the state refuses the call anyway (no device, no view: see the no-camera
// table; viewing, not paused, no copy: here) the state's code wins.
TEST_F(CameraApi, NullArgumentsAreRefusedWithTwoOnlyWhereTheStateLetsTheCallThrough) {
  KelmHandle h = open();
  RawBuffer b(64, 64);
  std::uint16_t v = 0;
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  EXPECT_EQ(KelmGetRgbFrameToBmp(h, &b.info, nullptr, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetRgbFrameToJpeg(h, &b.info, nullptr, nullptr, 90), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetRawFrameToBmp(h, &b.info, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmBitOperation(h, 0, nullptr, 4), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmRegOperation(h, 112, nullptr, 0), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetTotalDeviceNum(h, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetSerialsNum(h, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmSizeCalibration(h, &v, &v, nullptr, &v, 0), KELM_ERR_ARGUMENT);
  EXPECT_EQ(sim_.control("recorded 0"), "(none)") << "nothing reached the device";
  EXPECT_EQ(KelmGetFrameRate(h, nullptr), KELM_ERR_NO_VIEW);
  EXPECT_EQ(KelmSetViewWin(h, nullptr), KELM_ERR_NO_VIEW);

  ASSERT_EQ(KelmStartView(h, "view", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
  ASSERT_EQ(KelmSetFrameCallback(h, count_picture, nullptr), KELM_OK);
  EXPECT_EQ(KelmSizeCalibration(h, &v, &v, nullptr, &v, 0), KELM_ERR_BUSY) << "viewing";
  EXPECT_EQ(KelmGetFrameRate(h, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmSetViewWin(h, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetViewWin(h, nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(KelmGetPausedFrameToBmp(h, nullptr, nullptr), KELM_ERR_STATE) << "not paused";
  ASSERT_TRUE(wait_for_pictures(2));
  ASSERT_EQ(KelmPauseView(h, 1), KELM_OK);
  std::vector<std::uint8_t> out(64 * 64 * 3, 0x33);
  EXPECT_EQ(KelmGetPausedFrameToBmp(h, out.data(), nullptr), KELM_ERR_ARGUMENT);
  EXPECT_EQ(out, std::vector<std::uint8_t>(64 * 64 * 3, 0x33)) << "nothing copied";
  EXPECT_EQ(KelmStopView(h), KELM_OK);
}

// Sizes the library cannot deliver: refused with 2 before anything changes or reaches the
// device, by KelmSetCapInfo and every fetch alike.
TEST_F(CameraApi, SizesTheLibraryCannotDeliverAreRefusedBeforeAnythingChanges) {
  KelmHandle h = open();
  std::vector<std::uint8_t> raw(4096 * 4096 + 4096, 0x5A);
  std::vector<std::uint8_t> rgb(28'311'552);
  const std::string bmp = sim_.dir() + "/f.bmp", jpg = sim_.dir() + "/f.jpg";
  CapInfo good{raw.data(), 480, 640, 0, 0, 50, {44, 44, 44}, 0};
  ASSERT_EQ(KelmSetCapInfo(h, &good), KELM_OK);
  struct Size {
    int32_t w, h;
  };
  const Size refused[] = {{0, 0}, {1, 1}, {2, 1}, {1, 2}, {-640, 480}, {640, -480},
                          {4096, 4096}, {4096, 1537}, {2, 3'145'729}, {INT32_MIN, INT32_MIN}};
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  for (const Size& s : refused) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    CapInfo info = good;
    info.Width = s.w;
    info.Height = s.h;
    EXPECT_EQ(KelmSetCapInfo(h, &info), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRawFrame(h, &info), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRgbFrame(h, &info, rgb.data()), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRgbFrameToBmp(h, &info, nullptr, bmp.c_str()), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRgbFrameToJpeg(h, &info, nullptr, jpg.c_str(), 90), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRawFrameToBmp(h, &info, bmp.c_str()), KELM_ERR_ARGUMENT);
  }
  EXPECT_EQ(sim_.control("recorded 0"), "(none)") << "nothing reached the device";
  EXPECT_EQ(raw[0], 0x5A) << "nothing written";

  // The stored record kept the last good size: a view started now opens at 640 x 480.
  ASSERT_EQ(KelmStartView(h, "view", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
  ViewRect placed{};
  ASSERT_EQ(KelmGetViewWin(h, &placed), KELM_OK);
  EXPECT_EQ(placed.Width, 640);
  EXPECT_EQ(placed.Height, 480);
  // While viewing as well: the view goes on delivering frames of the size it had.
  ASSERT_EQ(KelmSetFrameCallback(h, count_picture, nullptr), KELM_OK);
  ASSERT_TRUE(wait_for_pictures(2));
  CapInfo zero = good;
  zero.Width = zero.Height = 0;
  EXPECT_EQ(KelmSetCapInfo(h, &zero), KELM_ERR_ARGUMENT);
  EXPECT_TRUE(wait_for_pictures(3)) << "frames keep coming at 640 x 480";
  ASSERT_EQ(KelmPauseView(h, 1), KELM_OK);
  std::vector<std::uint8_t> copy(640 * 480 * 3 + 1, 0x77);
  ASSERT_EQ(KelmGetPausedFrame(h, copy.data()), KELM_OK);
  EXPECT_EQ(copy[640 * 480 * 3], 0x77) << "the paused copy is 640 x 480 at 24 bits";
  EXPECT_NE(copy[640 * 480 * 3 - 1], 0x77);
  ASSERT_EQ(KelmStopView(h), KELM_OK);

  // The edges of what can be delivered: 2 x 2, and 4096 x 1536 (the 6 MiB raw buffer).
  for (const Size& s : {Size{2, 2}, Size{4096, 1536}}) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    CapInfo info = good;
    info.Width = s.w;
    info.Height = s.h;
    EXPECT_EQ(KelmSetCapInfo(h, &info), KELM_OK);
    EXPECT_EQ(KelmGetRawFrame(h, &info), KELM_OK);
    EXPECT_EQ(raw[std::size_t(s.w) * s.h], 0x5A) << "nothing past the frame";
  }
}

}  // namespace

namespace {

// One camera per handle: after its camera is unplugged, a handle's reopen never takes the other
// (free) camera; it takes its own again once it is back. KelmInitialize still takes the first
// free one.
TEST_F(TwoCameras, AReopenTakesTheHandlesOwnCameraOrNone) {
  KelmHandle first = open(0);
  RawBuffer b(320, 240);
  ASSERT_EQ(KelmGetRawFrame(first, &b.info), KELM_OK);
  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  char serial[40];
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(KelmGetRawFrame(first, &b.info), KELM_ERR_FRAME) << "try " << i;
    ASSERT_EQ(KelmGetSerialsNum(first, serial), KELM_OK);
    EXPECT_STREQ(serial, "KELMSIM-0") << "try " << i;
  }
  std::uint16_t value = 0;
  EXPECT_EQ(KelmRegOperation(first, 114, &value, 0), KELM_ERR_NO_DEVICE) << "the link stays closed";

  // The other camera stayed free: a new handle takes it (now the first candidate).
  KelmHandle& second = slot();
  int32_t index = -1;
  ASSERT_EQ(KelmInitialize("Pelmar", &index, &b.info, &second), KELM_OK);
  EXPECT_EQ(index, 0);
  ASSERT_EQ(KelmGetSerialsNum(second, serial), KELM_OK);
  EXPECT_STREQ(serial, "KELMSIM-1");
  ASSERT_EQ(KelmUninitialize(&second), KELM_OK);

  // The handle's own camera comes back: frames flow again, from it.
  ASSERT_EQ(sim_.control("replug 0"), "ok");
  KelmStatus r = KELM_ERR_FRAME;
  for (int i = 0; i < 3 && r != KELM_OK; ++i) r = KelmGetRawFrame(first, &b.info);
  EXPECT_EQ(r, KELM_OK);
  ASSERT_EQ(KelmGetSerialsNum(first, serial), KELM_OK);
  EXPECT_STREQ(serial, "KELMSIM-0");
  ASSERT_EQ(KelmRegOperation(first, 114, &value, 0), KELM_OK);
  EXPECT_EQ(value, 320);
}

}  // namespace
