// What each export answers on its own checks and in the no-device and no-view states, without
// any camera: a handle whose KelmInitialize found none.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmapi.h"

namespace {

// Each test points KELM_DEVICE_DIR at a new, empty directory, so KelmInitialize finds no camera
// and every export meets the no-device and no-view states.
class NoCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time from sharing or
    // deleting each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("kelm-empty-" + std::to_string(::getpid()));
    // create_directories also succeeds when the directory already exists.
    std::filesystem::create_directories(dir_);
    ::setenv("KELM_DEVICE_DIR", dir_.c_str(), 1);
  }
  // The variable is unset so later tests in this process no longer see the directory, and
  // remove_all deletes the directory together with anything inside it.
  void TearDown() override {
    ::unsetenv("KELM_DEVICE_DIR");
    std::filesystem::remove_all(dir_);
  }
  // The path is kept from SetUp so TearDown removes the same directory.
  std::filesystem::path dir_;
};

// One handle with no device serves every row of the table, and Uninitialize is then checked for
// its own codes.
TEST_F(NoCamera, StatusTable) {
  // The raw buffer holds one byte per pixel for the 64 x 64 record, while rgb below holds three
  // bytes per pixel for the same size.
  std::vector<std::uint8_t> raw(64 * 64);
  // Fields in header order: buffer, height 64, width 64, both offsets 0, exposure 100, three gains
  // of 40 and control 0.
  CapInfo info{raw.data(), 64, 64, 0, 0, 100, {40, 40, 40}, 0};
  // Each variant is a copy of info with one field changed, so a row's outcome comes from that
  // field alone.
  CapInfo no_buffer = info;
  no_buffer.Buffer = nullptr;
  CapInfo huge = info;
  // The library refuses 4096 x 4096: SetCapInfo answers KELM_ERR_ARGUMENT for it, while a fetch
  // with it still meets the no-device code first.
  huge.Width = huge.Height = 4096;
  CapInfo tiny = info;
  // A 1 x 1 record shows that a fetch without a device answers KELM_ERR_FRAME whatever size it
  // asks for.
  tiny.Width = tiny.Height = 1;
  std::uint8_t rgb[64 * 64 * 3];
  std::uint8_t byte = 0;
  // These are output targets for the register, bit and calibration calls; only the status codes
  // are checked, never the values written.
  std::uint16_t v16 = 0, a = 0, b = 0, c = 0, d = 0;
  int32_t count = -1;
  // Forty characters, the size of buffer the serial text export is given here.
  char serial[40];
  float fps = 0;
  ViewRect rect{};

  // h starts null, so the ASSERT_NE below shows that KelmInitialize itself wrote a handle.
  KelmHandle h = nullptr;
  int32_t index = -1;
  // With the empty device directory KelmInitialize reports KELM_ERR_NO_DEVICE, yet it must still
  // hand back a handle.
  ASSERT_EQ(KelmInitialize("Pelmar", &index, &info, &h), KELM_ERR_NO_DEVICE);
  ASSERT_NE(h, nullptr) << "a handle without a device stays for KelmUninitialize";

  // A row names the call, says whether it gets the null handle or the live one, and holds the call
  // and the status it must return.
  struct Row {
    const char* what;
    bool null_handle;
    // The lambdas capture the locals above by reference, so all rows share info, rgb and the
    // output variables, and the handle is passed in at call time.
    std::function<KelmStatus(KelmHandle)> call;
    KelmStatus expected;
  };
  // Together the rows fix the order of checks: a null handle gives 1 whatever else is wrong, then
  // a null record, buffer or rgb gives 2, then the state code wins over any other null argument.
  // Settings succeed without a device: unknown kind 7, gamma -1 and colour offsets -5 and 300 all
  // return KELM_OK. The two calibration calls with an empty name answer KELM_ERR_HANDLE even with
  // a live handle.
  const Row rows[] = {
      // Null handle: 1 from every export that takes one, whatever the other arguments.
      {"StartView", true, [&](KelmHandle x) { return KelmStartView(x, "v", 0, 0, 0, -1, -1, nullptr, 0); }, KELM_ERR_HANDLE},
      {"StopView", true, [&](KelmHandle x) { return KelmStopView(x); }, KELM_ERR_HANDLE},
      {"PauseView", true, [&](KelmHandle x) { return KelmPauseView(x, 1); }, KELM_ERR_HANDLE},
      {"SetCapInfo", true, [&](KelmHandle x) { return KelmSetCapInfo(x, &info); }, KELM_ERR_HANDLE},
      {"GetFrameRate", true, [&](KelmHandle x) { return KelmGetFrameRate(x, &fps); }, KELM_ERR_HANDLE},
      {"GetRawFrame", true, [&](KelmHandle x) { return KelmGetRawFrame(x, &info); }, KELM_ERR_HANDLE},
      {"GetRgbFrame", true, [&](KelmHandle x) { return KelmGetRgbFrame(x, &info, rgb); }, KELM_ERR_HANDLE},
      {"GetRgbFrameToBmp", true, [&](KelmHandle x) { return KelmGetRgbFrameToBmp(x, &info, rgb, "f.bmp"); }, KELM_ERR_HANDLE},
      {"GetRgbFrameToJpeg", true, [&](KelmHandle x) { return KelmGetRgbFrameToJpeg(x, &info, rgb, "f.jpg", 90); }, KELM_ERR_HANDLE},
      {"GetRawFrameToBmp", true, [&](KelmHandle x) { return KelmGetRawFrameToBmp(x, &info, "f.bmp"); }, KELM_ERR_HANDLE},
      {"SetParam", true, [&](KelmHandle x) { return KelmSetParam(x, 0, 1); }, KELM_ERR_HANDLE},
      {"SetGammaValue", true, [&](KelmHandle x) { return KelmSetGammaValue(x, 1.0f, 1); }, KELM_ERR_HANDLE},
      {"SetFrameCallback", true, [&](KelmHandle x) { return KelmSetFrameCallback(x, nullptr, nullptr); }, KELM_ERR_HANDLE},
      {"EnableColorOffset", true, [&](KelmHandle x) { return KelmEnableColorOffset(x, 1, 2, 3, 1); }, KELM_ERR_HANDLE},
      {"BitOperation", true, [&](KelmHandle x) { return KelmBitOperation(x, 0, &byte, 4); }, KELM_ERR_HANDLE},
      {"RegOperation", true, [&](KelmHandle x) { return KelmRegOperation(x, 112, &v16, 0); }, KELM_ERR_HANDLE},
      {"SetDoAWB", true, [&](KelmHandle x) { return KelmSetDoAWB(x, 1, 180, nullptr, nullptr); }, KELM_ERR_HANDLE},
      {"SetDoAE", true, [&](KelmHandle x) { return KelmSetDoAE(x, 1, 180, nullptr, nullptr); }, KELM_ERR_HANDLE},
      {"GetPausedFrame", true, [&](KelmHandle x) { return KelmGetPausedFrame(x, rgb); }, KELM_ERR_HANDLE},
      {"GetPausedFrameToBmp", true, [&](KelmHandle x) { return KelmGetPausedFrameToBmp(x, rgb, "p.bmp"); }, KELM_ERR_HANDLE},
      {"SetViewWin", true, [&](KelmHandle x) { return KelmSetViewWin(x, &rect); }, KELM_ERR_HANDLE},
      {"GetViewWin", true, [&](KelmHandle x) { return KelmGetViewWin(x, &rect); }, KELM_ERR_HANDLE},
      {"GetTotalDeviceNum", true, [&](KelmHandle x) { return KelmGetTotalDeviceNum(x, &count); }, KELM_ERR_HANDLE},
      {"GetSerialsNum", true, [&](KelmHandle x) { return KelmGetSerialsNum(x, serial); }, KELM_ERR_HANDLE},
      {"SizeCalibration", true, [&](KelmHandle x) { return KelmSizeCalibration(x, &a, &b, &c, &d, 0); }, KELM_ERR_HANDLE},
      {"NoiseCalibration", true, [&](KelmHandle x) { return KelmNoiseCalibration(x, "", 0, 0); }, KELM_ERR_HANDLE},
      {"BrightnessCalibration", true, [&](KelmHandle x) { return KelmBrightnessCalibration(x, "", 0, 0); }, KELM_ERR_HANDLE},
      {"AutoFocus", true, [&](KelmHandle x) { return KelmAutoFocus(x, 10, 1); }, KELM_ERR_HANDLE},
      {"LedControl", true, [&](KelmHandle x) { return KelmLedControl(x, 5); }, KELM_ERR_HANDLE},
      {"SetDoAF", true, [&](KelmHandle x) { return KelmSetDoAF(x, 1); }, KELM_ERR_HANDLE},
      {"CaptureToAvi", true, [&](KelmHandle x) { return KelmCaptureToAvi(x, 1, "v.avi"); }, KELM_ERR_HANDLE},
      {"SetScaleMode", true, [&](KelmHandle x) { return KelmSetScaleModeByName(x, 1); }, KELM_ERR_HANDLE},

      // Null record and null buffer (the checks the described exports make themselves) and the
      // null rgb of KelmGetRgbFrame: 2 before anything else.
      {"SetCapInfo null record", false, [&](KelmHandle x) { return KelmSetCapInfo(x, nullptr); }, KELM_ERR_ARGUMENT},
      {"SetCapInfo null buffer", false, [&](KelmHandle x) { return KelmSetCapInfo(x, &no_buffer); }, KELM_ERR_ARGUMENT},
      {"GetRawFrame null record", false, [&](KelmHandle x) { return KelmGetRawFrame(x, nullptr); }, KELM_ERR_ARGUMENT},
      {"GetRawFrame null buffer", false, [&](KelmHandle x) { return KelmGetRawFrame(x, &no_buffer); }, KELM_ERR_ARGUMENT},
      {"GetRgbFrame null buffer", false, [&](KelmHandle x) { return KelmGetRgbFrame(x, &no_buffer, rgb); }, KELM_ERR_ARGUMENT},
      {"GetRgbFrame null rgb", false, [&](KelmHandle x) { return KelmGetRgbFrame(x, &info, nullptr); }, KELM_ERR_ARGUMENT},
      {"GetRgbFrameToBmp null buffer", false, [&](KelmHandle x) { return KelmGetRgbFrameToBmp(x, &no_buffer, nullptr, "f.bmp"); }, KELM_ERR_ARGUMENT},
      {"GetRgbFrameToJpeg null buffer", false, [&](KelmHandle x) { return KelmGetRgbFrameToJpeg(x, &no_buffer, nullptr, "f.jpg", 90); }, KELM_ERR_ARGUMENT},
      {"GetRawFrameToBmp null buffer", false, [&](KelmHandle x) { return KelmGetRawFrameToBmp(x, &no_buffer, "f.bmp"); }, KELM_ERR_ARGUMENT},

      // Any other null argument meets a state that refuses the call: the state's code wins
      // (no device: 9 or 4; no view: 7).
      {"GetRgbFrameToBmp null file, no device", false, [&](KelmHandle x) { return KelmGetRgbFrameToBmp(x, &info, nullptr, nullptr); }, KELM_ERR_FRAME},
      {"GetRgbFrameToJpeg null file, no device", false, [&](KelmHandle x) { return KelmGetRgbFrameToJpeg(x, &info, nullptr, nullptr, 90); }, KELM_ERR_FRAME},
      {"GetRawFrameToBmp null file, no device", false, [&](KelmHandle x) { return KelmGetRawFrameToBmp(x, &info, nullptr); }, KELM_ERR_FRAME},
      {"BitOperation null result, no device", false, [&](KelmHandle x) { return KelmBitOperation(x, 0, nullptr, 4); }, KELM_ERR_NO_DEVICE},
      {"RegOperation null value, no device", false, [&](KelmHandle x) { return KelmRegOperation(x, 112, nullptr, 0); }, KELM_ERR_NO_DEVICE},
      {"GetTotalDeviceNum null count, no device", false, [&](KelmHandle x) { return KelmGetTotalDeviceNum(x, nullptr); }, KELM_ERR_NO_DEVICE},
      {"GetSerialsNum null text, no device", false, [&](KelmHandle x) { return KelmGetSerialsNum(x, nullptr); }, KELM_ERR_NO_DEVICE},
      {"SizeCalibration null value, no device", false, [&](KelmHandle x) { return KelmSizeCalibration(x, &a, nullptr, &c, &d, 0); }, KELM_ERR_NO_DEVICE},
      {"GetFrameRate null fps, no view", false, [&](KelmHandle x) { return KelmGetFrameRate(x, nullptr); }, KELM_ERR_NO_VIEW},
      {"GetPausedFrame null out, no view", false, [&](KelmHandle x) { return KelmGetPausedFrame(x, nullptr); }, KELM_ERR_NO_VIEW},
      {"GetPausedFrameToBmp null file, no view", false, [&](KelmHandle x) { return KelmGetPausedFrameToBmp(x, rgb, nullptr); }, KELM_ERR_NO_VIEW},
      {"SetViewWin null rect, no view", false, [&](KelmHandle x) { return KelmSetViewWin(x, nullptr); }, KELM_ERR_NO_VIEW},
      {"GetViewWin null rect, no view", false, [&](KelmHandle x) { return KelmGetViewWin(x, nullptr); }, KELM_ERR_NO_VIEW},
      {"CaptureToAvi null file, no view", false, [&](KelmHandle x) { return KelmCaptureToAvi(x, 1, nullptr); }, KELM_ERR_NO_VIEW},
      // A size the library cannot deliver meets no device: 4 as well.
      {"GetRawFrame 4096 x 4096, no device", false, [&](KelmHandle x) { return KelmGetRawFrame(x, &huge); }, KELM_ERR_FRAME},
      {"GetRgbFrame 1 x 1, no device", false, [&](KelmHandle x) { return KelmGetRgbFrame(x, &tiny, rgb); }, KELM_ERR_FRAME},

      // No device: device operations 9, fetches 4.
      {"GetRawFrame no device", false, [&](KelmHandle x) { return KelmGetRawFrame(x, &info); }, KELM_ERR_FRAME},
      {"GetRgbFrame no device", false, [&](KelmHandle x) { return KelmGetRgbFrame(x, &info, rgb); }, KELM_ERR_FRAME},
      {"GetRgbFrameToBmp no device", false, [&](KelmHandle x) { return KelmGetRgbFrameToBmp(x, &info, nullptr, "f.bmp"); }, KELM_ERR_FRAME},
      {"GetRgbFrameToJpeg no device", false, [&](KelmHandle x) { return KelmGetRgbFrameToJpeg(x, &info, nullptr, "f.jpg", 90); }, KELM_ERR_FRAME},
      {"GetRawFrameToBmp no device", false, [&](KelmHandle x) { return KelmGetRawFrameToBmp(x, &info, "f.bmp"); }, KELM_ERR_FRAME},
      {"BitOperation no device", false, [&](KelmHandle x) { return KelmBitOperation(x, 0, &byte, 4); }, KELM_ERR_NO_DEVICE},
      {"RegOperation no device", false, [&](KelmHandle x) { return KelmRegOperation(x, 112, &v16, 0); }, KELM_ERR_NO_DEVICE},
      {"GetTotalDeviceNum no device", false, [&](KelmHandle x) { return KelmGetTotalDeviceNum(x, &count); }, KELM_ERR_NO_DEVICE},
      {"GetSerialsNum no device", false, [&](KelmHandle x) { return KelmGetSerialsNum(x, serial); }, KELM_ERR_NO_DEVICE},
      {"SizeCalibration no device", false, [&](KelmHandle x) { return KelmSizeCalibration(x, &a, &b, &c, &d, 1); }, KELM_ERR_NO_DEVICE},
      {"AutoFocus no device", false, [&](KelmHandle x) { return KelmAutoFocus(x, 10, 1); }, KELM_ERR_NO_DEVICE},
      {"LedControl no device", false, [&](KelmHandle x) { return KelmLedControl(x, 5); }, KELM_ERR_NO_DEVICE},

      // No view: view operations 7, except the callback (0) and StopView (0).
      {"PauseView no view", false, [&](KelmHandle x) { return KelmPauseView(x, 1); }, KELM_ERR_NO_VIEW},
      {"GetFrameRate no view", false, [&](KelmHandle x) { return KelmGetFrameRate(x, &fps); }, KELM_ERR_NO_VIEW},
      {"GetPausedFrame no view", false, [&](KelmHandle x) { return KelmGetPausedFrame(x, rgb); }, KELM_ERR_NO_VIEW},
      {"GetPausedFrameToBmp no view", false, [&](KelmHandle x) { return KelmGetPausedFrameToBmp(x, nullptr, "p.bmp"); }, KELM_ERR_NO_VIEW},
      {"SetViewWin no view", false, [&](KelmHandle x) { return KelmSetViewWin(x, &rect); }, KELM_ERR_NO_VIEW},
      {"GetViewWin no view", false, [&](KelmHandle x) { return KelmGetViewWin(x, &rect); }, KELM_ERR_NO_VIEW},
      {"SetDoAWB no view", false, [&](KelmHandle x) { return KelmSetDoAWB(x, 1, 180, nullptr, nullptr); }, KELM_ERR_NO_VIEW},
      {"SetDoAE no view", false, [&](KelmHandle x) { return KelmSetDoAE(x, 1, 180, nullptr, nullptr); }, KELM_ERR_NO_VIEW},
      {"SetDoAF no view", false, [&](KelmHandle x) { return KelmSetDoAF(x, 1); }, KELM_ERR_NO_VIEW},
      {"CaptureToAvi no view", false, [&](KelmHandle x) { return KelmCaptureToAvi(x, 1, "v.avi"); }, KELM_ERR_NO_VIEW},
      {"SetFrameCallback no view", false, [&](KelmHandle x) { return KelmSetFrameCallback(x, nullptr, nullptr); }, KELM_OK},
      {"StopView no view", false, [&](KelmHandle x) { return KelmStopView(x); }, KELM_OK},

      // Settings work in every state, for sizes the library can deliver.
      {"SetCapInfo", false, [&](KelmHandle x) { return KelmSetCapInfo(x, &info); }, KELM_OK},
      {"SetCapInfo 4096 x 4096", false, [&](KelmHandle x) { return KelmSetCapInfo(x, &huge); }, KELM_ERR_ARGUMENT},
      {"SetParam unknown kind", false, [&](KelmHandle x) { return KelmSetParam(x, 7, 1); }, KELM_OK},
      {"SetGammaValue", false, [&](KelmHandle x) { return KelmSetGammaValue(x, -1.0f, 1); }, KELM_OK},
      {"EnableColorOffset", false, [&](KelmHandle x) { return KelmEnableColorOffset(x, -5, 0, 300, 2); }, KELM_OK},
      {"SetScaleMode", false, [&](KelmHandle x) { return KelmSetScaleModeByName(x, 5); }, KELM_OK},
      {"NoiseCalibration empty name", false, [&](KelmHandle x) { return KelmNoiseCalibration(x, "", 1, 0); }, KELM_ERR_HANDLE},
      {"BrightnessCalibration empty name", false, [&](KelmHandle x) { return KelmBrightnessCalibration(x, "", 0, 1); }, KELM_ERR_HANDLE},
  };
  // Rows run in table order on the same handle, and the row text is added to the failure message
  // so a mismatch names its row.
  for (const Row& row : rows)
    EXPECT_EQ(row.call(row.null_handle ? nullptr : h), row.expected) << row.what;

  // KelmUninitialize releases the handle and sets the caller's variable to null, as the next check
  // requires.
  EXPECT_EQ(KelmUninitialize(&h), KELM_OK);
  EXPECT_EQ(h, nullptr);
  // The variable is now null, so a second call counts as a null handle and answers
  // KELM_ERR_HANDLE, and so does a null pointer to the variable.
  EXPECT_EQ(KelmUninitialize(&h), KELM_ERR_HANDLE);
  EXPECT_EQ(KelmUninitialize(nullptr), KELM_ERR_HANDLE);
}

// A null CapInfo is refused with KELM_ERR_ARGUMENT, yet a handle is still handed back and behaves
// as one with no device.
TEST_F(NoCamera, InitializeWithoutRecordKeepsAHandleWithoutDevice) {
  KelmHandle h = nullptr;
  int32_t index = -1;
  EXPECT_EQ(KelmInitialize("Pelmar", &index, nullptr, &h), KELM_ERR_ARGUMENT);
  ASSERT_NE(h, nullptr);
  int32_t count = 0;
  // The handle from the refused call answers device operations just like the no-device handle in
  // the status table.
  EXPECT_EQ(KelmGetTotalDeviceNum(h, &count), KELM_ERR_NO_DEVICE);
  // With no place to store a handle, the call answers KELM_ERR_HANDLE even though the record is
  // null too, so the handle check comes first.
  EXPECT_EQ(KelmInitialize("Pelmar", &index, nullptr, nullptr), KELM_ERR_HANDLE);
  // The handle from the refused initialize must still be released with KelmUninitialize.
  EXPECT_EQ(KelmUninitialize(&h), KELM_OK);
}

}  // namespace
