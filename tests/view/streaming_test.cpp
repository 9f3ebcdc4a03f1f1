// Live streaming through the public API against the real simulator, headless: frame rate,
// callback, pausing and the paused copy, request changes, queued device commands, device
// failures and prompt stopping.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "change_lag.h"
#include "live_view.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

class Streaming : public LiveView {};

TEST_F(Streaming, FrameRateIsZeroUntilTheFirstTickThenTheMeanOverTheInterval) {
  open();
  start();
  float fps = -1;
  ASSERT_EQ(KelmGetFrameRate(h_, &fps), KELM_OK);
  EXPECT_EQ(fps, 0.0f);
  watch();
  // Count the callbacks over the next full tick interval and compare with the rate it reports.
  ASSERT_TRUE(eventually([&] {
    KelmGetFrameRate(h_, &fps);
    return fps > 0;
  }));
  const int before = seen_.frames.load();
  const auto t0 = Clock::now();
  float next = fps;
  ASSERT_TRUE(eventually([&] {
    KelmGetFrameRate(h_, &next);
    return next != fps;
  }, 10s));
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const double counted = (seen_.frames.load() - before) / seconds;
  EXPECT_GT(next, 1.0f);
  // Loose: the interval boundaries and this thread's polling do not line up exactly.
  EXPECT_NEAR(next, counted, counted * 0.5 + 2);
}

TEST_F(Streaming, CallbackGetsTheConvertedPictureOnlyOnAViewThatExists) {
  open();
  // Set before the view exists: accepted, but the new view starts without it.
  ASSERT_EQ(KelmSetFrameCallback(h_, &Delivered::callback, &seen_), KELM_OK);
  start();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen_.frames.load(), 0);
  watch();
  seen_.want_copy(dib_bytes(640, 480, 24));
  ASSERT_TRUE(eventually([&] { return seen_.has_copy(); }));
  // The simulator is deterministic: a fetch of the same request converts to the same picture.
  std::vector<std::uint8_t> rgb(dib_bytes(640, 480, 24));
  CapInfo same = info_;
  ASSERT_EQ(KelmGetRgbFrame(h_, &same, rgb.data()), KELM_OK);
  std::lock_guard guard(seen_.mutex);
  EXPECT_TRUE(seen_.copy == rgb) << "the callback's picture is the converted one";
  EXPECT_EQ(seen_.point_x.load(), 0);
  EXPECT_EQ(seen_.point_y.load(), 0);
}

TEST_F(Streaming, PauseKeepsOneCopyOfTheLastPictureAtEachDepth) {
  open();
  std::vector<std::uint8_t> out(dib_bytes(1001, 600, 24) + 64, 0xEE);
  EXPECT_EQ(KelmGetPausedFrame(h_, out.data()), KELM_ERR_NO_VIEW);
  set_size(1001, 600);
  start();
  watch();
  ASSERT_TRUE(more_frames(2));
  EXPECT_EQ(KelmGetPausedFrame(h_, out.data()), KELM_ERR_STATE) << "still streaming";

  seen_.want_copy(dib_bytes(1001, 600, 24));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const int frozen = seen_.frames.load();
  ASSERT_EQ(KelmGetPausedFrame(h_, out.data()), KELM_OK);
  EXPECT_EQ(KelmGetPausedFrame(h_, nullptr), KELM_ERR_STATE);
  const std::size_t bytes = dib_bytes(1001, 600, 24);
  EXPECT_EQ(bytes, std::size_t(3004) * 600);
  for (std::size_t i = bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "past the copy";
  std::vector<std::uint8_t> first(out.begin(), out.begin() + long(bytes));

  // Pausing again keeps the first copy, even after the request changed meanwhile.
  set_size(640, 480);
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  ASSERT_EQ(KelmGetPausedFrame(h_, out.data()), KELM_OK);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen_.frames.load(), frozen) << "no frames while paused";

  // Resuming streams the new size; the next pause copies an 8-bit grey picture of it.
  ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
  ASSERT_EQ(KelmSetParam(h_, 0, 1), KELM_OK);
  float fps = -1;
  ASSERT_EQ(KelmGetFrameRate(h_, &fps), KELM_OK);
  EXPECT_EQ(fps, 0.0f) << "the rate starts again";
  ASSERT_TRUE(more_frames(3));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const auto dir = std::filesystem::path(sim_.dir());
  const std::string bmp = (dir / "paused.bmp").string();
  std::vector<std::uint8_t> grey(dib_bytes(640, 480, 8) + 16, 0xEE);
  ASSERT_EQ(KelmGetPausedFrameToBmp(h_, grey.data(), bmp.c_str()), KELM_OK);
  EXPECT_EQ(grey[dib_bytes(640, 480, 8)], 0xEE);
  const auto file = read_file(bmp);
  ASSERT_EQ(file.size(), 14 + 1064 + dib_bytes(640, 480, 8));
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(u32(file, 10), 14u + 1064u) << "pixels after the palette";
  EXPECT_EQ(u32(file, 14 + 4), 640u);
  EXPECT_EQ(u32(file, 14 + 8), 480u);
  EXPECT_EQ(file[14 + 14], 8);
  EXPECT_EQ(u32(file, 14 + 20), dib_bytes(640, 480, 8)) << "image size";
  EXPECT_EQ(u32(file, 14 + 32), 256u) << "colours used";
  EXPECT_EQ(u32(file, 14 + 40 + 4 * 200), 0x00C8C8C8u) << "grey palette entry 200";
  EXPECT_TRUE(std::equal(grey.begin(), grey.begin() + long(dib_bytes(640, 480, 8)),
                         file.begin() + 14 + 1064));
  EXPECT_EQ(KelmGetPausedFrameToBmp(h_, nullptr, (dir / "no/such/dir.bmp").c_str()), KELM_ERR_FILE);
}

TEST_F(Streaming, PausingBeforeAnyPictureHoldsNoCopy) {
  open();
  ASSERT_EQ(sim_.control("unplug 0"), "ok");  // no frame arrives
  start();
  watch();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen_.frames.load(), 0);
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  std::vector<std::uint8_t> out(dib_bytes(2048, 1536, 24));
  EXPECT_EQ(KelmGetPausedFrame(h_, out.data()), KELM_ERR_NO_PAUSED_COPY);
  EXPECT_EQ(KelmGetPausedFrameToBmp(h_, nullptr, "/tmp/never.bmp"), KELM_ERR_NO_PAUSED_COPY);
  EXPECT_EQ(KelmGetPausedFrameToBmp(h_, nullptr, nullptr), KELM_ERR_NO_PAUSED_COPY)
      << "no copy: 255 before the null name";
  // The view streams once its camera is back.
  ASSERT_EQ(sim_.control("replug 0"), "ok");
  ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
  EXPECT_TRUE(more_frames(3));
}

TEST_F(Streaming, ChangingOnlyTheHeightResizesThePicture) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(2));
  set_size(640, 240);
  ASSERT_TRUE(more_frames(4));  // frames fetched before the change may still come through
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const std::string bmp = sim_.dir() + "/half.bmp";
  ASSERT_EQ(KelmGetPausedFrameToBmp(h_, nullptr, bmp.c_str()), KELM_OK);
  const auto file = read_file(bmp);
  ASSERT_GE(file.size(), 54u);
  EXPECT_EQ(u32(file, 14 + 4), 640u);
  EXPECT_EQ(u32(file, 14 + 8), 240u);
  EXPECT_EQ(file.size(), 54 + dib_bytes(640, 240, 24));
}

TEST_F(Streaming, QueuedFocusAndLightAreSentOnceBetweenFramesAndRepeatsAreDropped) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(1));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);  // nothing is sent while paused
  const int focus = state_value(sim_, "focus");
  ASSERT_EQ(KelmAutoFocus(h_, 0, 0), KELM_OK);      // 0 steps: one step forward
  ASSERT_EQ(KelmAutoFocus(h_, 200, 1), KELM_OK);    // still queued: dropped
  ASSERT_EQ(KelmLedControl(h_, 0x10005), KELM_OK);  // low 16 bits: 5
  ASSERT_EQ(KelmLedControl(h_, 11), KELM_OK);       // dropped
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(state_value(sim_, "focus"), focus);
  ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
  ASSERT_TRUE(more_frames(3));
  EXPECT_EQ(std::abs(state_value(sim_, "focus") - focus), 1);
  EXPECT_EQ(state_value(sim_, "led"), 5);
  ASSERT_EQ(KelmLedControl(h_, 11), KELM_OK);  // the queue is free again: capped at 10
  ASSERT_TRUE(more_frames(3));
  EXPECT_EQ(state_value(sim_, "led"), 10);
}

// The fetch runs at most one frame ahead of the callback: a request or light change made in the
// callback of frame k is in the pictures by frame k+2, never before k+1. The callback takes its
// time, so the fetch could run further ahead if the view let it.
TEST_F(Streaming, AChangeMadeInTheCallbackOfFrameKShowsByFrameKPlusTwo) {
  open();
  start();
  for (auto what : {ChangeLagProbe::Change::Gains, ChangeLagProbe::Change::Light}) {
    SCOPED_TRACE(what == ChangeLagProbe::Change::Gains ? "gains" : "light");
    ChangeLagProbe probe(h_, info_, dib_bytes(640, 480, 24), 6, what, 15ms);
    ASSERT_EQ(KelmSetFrameCallback(h_, &ChangeLagProbe::callback, &probe), KELM_OK);
    ASSERT_TRUE(eventually([&] { return probe.done(); }, 60s));
    ASSERT_EQ(KelmSetFrameCallback(h_, nullptr, nullptr), KELM_OK);
    ASSERT_FALSE(probe.failed());
    for (int lag : probe.lags()) {
      EXPECT_GE(lag, 1) << ::testing::PrintToString(probe.lags());
      EXPECT_LE(lag, 2) << ::testing::PrintToString(probe.lags());
    }
  }
}

TEST_F(Streaming, StreamingRecoversAfterUnplugAndReplug) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(3));
  ASSERT_EQ(sim_.control("unplug 0"), "ok");
  std::this_thread::sleep_for(500ms);
  const int during = seen_.frames.load();
  std::this_thread::sleep_for(500ms);
  EXPECT_LE(seen_.frames.load() - during, 1) << "no frames while unplugged";
  ASSERT_EQ(sim_.control("replug 0"), "ok");
  EXPECT_TRUE(more_frames(5)) << "the view reopens the link and streams again";
}

TEST_F(Streaming, StopViewIsPromptWhileTheDeviceHangs) {
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(2));
  ASSERT_EQ(sim_.control("fault 0 timeout 1000"), "ok");
  std::this_thread::sleep_for(100ms);  // a transfer is now waiting for the device
  const auto t0 = Clock::now();
  EXPECT_EQ(KelmStopView(h_), KELM_OK);
  // The write in flight waits up to 1000 ms for the device: stopping gives it a short grace
  // (300 ms) and then cancels it, well before it would have ended by itself.
  EXPECT_LT(Clock::now() - t0, 700ms);
  float fps;
  EXPECT_EQ(KelmGetFrameRate(h_, &fps), KELM_ERR_NO_VIEW);
}

// A handle whose camera could not be opened still makes a view; it just never streams.
TEST(StreamingWithoutDevice, ViewWithoutDeviceRunsWithoutFrames) {
  SimCam sim({"--cameras", "1"});
  sim.export_device_dir();
  KelmHandle holder = nullptr, h = nullptr;
  std::vector<std::uint8_t> raw(640 * 480);
  CapInfo info{raw.data(), 480, 640, 0, 0, 50, {40, 40, 40}, 0};
  ASSERT_EQ(KelmInitialize("Pelmar", nullptr, &info, &holder), KELM_OK);
  ASSERT_EQ(KelmInitialize("Pelmar", nullptr, &info, &h), KELM_ERR_NO_DEVICE);
  Delivered seen;
  ASSERT_EQ(KelmStartView(h, "none", 0, 0, 0, -1, -1, nullptr, 0), KELM_OK);
  ASSERT_EQ(KelmSetFrameCallback(h, &Delivered::callback, &seen), KELM_OK);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen.frames.load(), 0);
  EXPECT_EQ(KelmPauseView(h, 1), KELM_OK);
  EXPECT_EQ(KelmGetPausedFrame(h, raw.data()), KELM_ERR_NO_PAUSED_COPY);
  EXPECT_EQ(KelmStopView(h), KELM_OK);
  KelmUninitialize(&h);
  KelmUninitialize(&holder);
}

TEST_F(Streaming, HeadlessPlacementKeepsWhatWasSet) {
  open();
  ASSERT_EQ(KelmStartView(h_, "live", 0, 10, 20, 300, 200, nullptr, 0), KELM_OK);
  ViewRect r{};
  ASSERT_EQ(KelmGetViewWin(h_, &r), KELM_OK);
  EXPECT_EQ(r.Left, 10);
  EXPECT_EQ(r.Width, 300);
  const ViewRect placed{5, 6, 640, 480};
  ASSERT_EQ(KelmSetViewWin(h_, &placed), KELM_OK);
  ASSERT_EQ(KelmGetViewWin(h_, &r), KELM_OK);
  EXPECT_EQ(r.Left, 5);
  EXPECT_EQ(r.Top, 6);
  EXPECT_EQ(r.Width, 640);
  EXPECT_EQ(r.Height, 480);
}

}  // namespace
}  // namespace kelm::test
