// What the live view does with each converted frame besides showing it, through the public API:
// recording it into an AVI file, steering white balance, exposure and focus, and correcting it
// with the calibration references.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "live_view.h"

namespace kelm::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;


// ffprobe's answer for the first video stream: width, height, pixel format and frame count.
std::string probe(const fs::path& avi) {
  const std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                          "stream=width,height,pix_fmt,nb_read_frames -of csv=p=0 '" +
                          avi.string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[256];
  while (pipe && std::fgets(buf, sizeof buf, pipe.get())) out += buf;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool have_ffprobe() { return std::system("ffprobe -version >/dev/null 2>&1") == 0; }

// A callback that also remembers the thread it ran on and how often it came.
struct LoopReport {
  std::atomic<int> calls{0};
  std::atomic<std::uint32_t> value{0};
  std::thread::id thread;
  static void awb(std::uint32_t result, void* user) { static_cast<LoopReport*>(user)->take(result); }
  static void ae(std::int32_t result, void* user) {
    static_cast<LoopReport*>(user)->take(static_cast<std::uint32_t>(result));
  }
  void take(std::uint32_t v) {
    thread = std::this_thread::get_id();
    value = v;
    calls.fetch_add(1);
  }
};

// Mean of each channel (blue, green, red) of the centre half of a 24-bit bottom-up picture.
void centre_means(const std::vector<std::uint8_t>& rgb, int w, int h, double mean[3]) {
  const std::size_t stride = std::size_t((w * 3 + 3) / 4 * 4);
  double sum[3] = {0, 0, 0};
  long n = 0;
  for (int y = h / 4; y < 3 * h / 4; ++y)
    for (int x = w / 4; x < 3 * w / 4; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += rgb[y * stride + 3 * x + c];
  for (int c = 0; c < 3; ++c) mean[c] = sum[c] / double(n);
}

class Recording : public LiveView {
 protected:
  fs::path dir_ = fs::temp_directory_path() / ("kelm-rec-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(Recording, EveryFrameConvertedWhileRecordingIsInTheFile) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(2));
  const fs::path avi = dir_ / "clip.avi";
  // Start and stop while paused, so the callbacks counted in between are exactly the frames
  // converted while recording (pausing joins the threads).
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  ASSERT_EQ(KelmCaptureToAvi(h_, 1, avi.c_str()), KELM_OK);
  const int first = seen_.frames.load();
  ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
  ASSERT_TRUE(more_frames(25));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const int recorded = seen_.frames.load() - first;
  ASSERT_EQ(KelmCaptureToAvi(h_, 0, avi.c_str()), KELM_OK);
  EXPECT_GE(recorded, 25);
  EXPECT_EQ(probe(avi), "640,480,bgr24," + std::to_string(recorded));
}

TEST_F(Recording, StatusesOfTheRecordingExport) {
  open();
  EXPECT_EQ(KelmCaptureToAvi(h_, 1, (dir_ / "a.avi").c_str()), KELM_ERR_NO_VIEW);
  start();
  EXPECT_EQ(KelmCaptureToAvi(h_, 0, ""), KELM_OK) << "stop when idle";
  EXPECT_EQ(KelmCaptureToAvi(h_, 1, ""), KELM_ERR_FILE) << "empty name";
  EXPECT_EQ(KelmCaptureToAvi(h_, 1, (dir_ / "no" / "a.avi").c_str()), KELM_ERR_FILE);
  ASSERT_EQ(KelmCaptureToAvi(h_, 1, (dir_ / "a.avi").c_str()), KELM_OK);
  EXPECT_EQ(KelmCaptureToAvi(h_, 1, (dir_ / "b.avi").c_str()), KELM_OK) << "the first file is kept";
  EXPECT_FALSE(fs::exists(dir_ / "b.avi"));
  // Stopping the view closes the file whole.
  ASSERT_EQ(KelmStopView(h_), KELM_OK);
  if (have_ffprobe()) {
    EXPECT_NE(probe(dir_ / "a.avi").find("640,480,bgr24,"), std::string::npos);
  }
}

TEST_F(Recording, AGreyPreviewRecordsEightBitFrames) {
  if (!have_ffprobe()) GTEST_SKIP() << "ffprobe is not installed";
  open();
  ASSERT_EQ(KelmSetParam(h_, 0, 1), KELM_OK);
  start();
  watch();
  ASSERT_TRUE(more_frames(2));
  const fs::path avi = dir_ / "grey.avi";
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  ASSERT_EQ(KelmCaptureToAvi(h_, 1, avi.c_str()), KELM_OK);
  const int first = seen_.frames.load();
  ASSERT_EQ(KelmPauseView(h_, 0), KELM_OK);
  ASSERT_TRUE(more_frames(5));
  ASSERT_EQ(KelmPauseView(h_, 1), KELM_OK);
  const int recorded = seen_.frames.load() - first;
  ASSERT_EQ(KelmCaptureToAvi(h_, 0, avi.c_str()), KELM_OK);
  EXPECT_EQ(probe(avi), "640,480,pal8," + std::to_string(recorded));
}

class GreyScene : public LiveView {
 protected:
  GreyScene() : LiveView({"--deterministic", "--bandwidth", "unlimited", "--scene", "grey"}) {}
};

TEST_F(GreyScene, WhiteBalanceReportsOnceOnTheCaptureThreadAndItsGainsHitTheTarget) {
  info_.Gain[0] = 20;  // a strong colour cast to start from
  info_.Gain[2] = 60;
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(1));
  LoopReport report;
  ASSERT_EQ(KelmSetDoAWB(h_, 1, 180, &LoopReport::awb, &report), KELM_OK);
  ASSERT_TRUE(eventually([&] { return report.calls.load() > 0; }, 30s));
  ASSERT_TRUE(more_frames(3));
  EXPECT_EQ(report.calls.load(), 1);
  EXPECT_NE(report.thread, std::this_thread::get_id());

  // The caller applies the reported values, as the viewer does.
  const std::uint32_t v = report.value;
  info_.Gain[0] = v & 0xFF;
  info_.Gain[1] = (v >> 8) & 0xFF;
  info_.Gain[2] = (v >> 16) & 0xFF;
  info_.Exposure = int32_t(v >> 24) * 2;
  ASSERT_EQ(KelmStopView(h_), KELM_OK);
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  double mean[3];
  centre_means(rgb, 640, 480, mean);
  // Exposure travels halved in the report, so allow the rounding that adds.
  for (double m : mean) EXPECT_NEAR(m, 180.0, 10.0) << "gains " << (v & 0xFF) << "," << ((v >> 8) & 0xFF) << "," << ((v >> 16) & 0xFF);
}

TEST_F(GreyScene, ExposureReachesTheTargetOrALimitAndReportsOnce) {
  // A start the loop can close within its ten steps (each moves an eighth of the distance).
  info_.Exposure = 95;
  info_.Gain[0] = info_.Gain[1] = info_.Gain[2] = 44;
  open();
  start();
  watch();
  ASSERT_TRUE(more_frames(1));
  LoopReport report;
  ASSERT_EQ(KelmSetDoAE(h_, 1, 180, &LoopReport::ae, &report), KELM_OK);
  ASSERT_TRUE(eventually([&] { return report.calls.load() > 0; }, 30s));
  ASSERT_TRUE(more_frames(3));
  EXPECT_EQ(report.calls.load(), 1);
  EXPECT_NE(report.thread, std::this_thread::get_id());
  const int exposure = static_cast<std::int32_t>(report.value);
  info_.Exposure = exposure;
  ASSERT_EQ(KelmStopView(h_), KELM_OK);
  std::vector<std::uint8_t> rgb(640 * 480 * 3);
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  double mean[3];
  centre_means(rgb, 640, 480, mean);
  const double grey = (mean[0] + mean[1] + mean[2]) / 3;
  EXPECT_TRUE(std::abs(grey - 180) < 8 || exposure == 0 || exposure == 280)
      << "mean " << grey << " at exposure " << exposure;
}

class FocusSearch : public LiveView {
 protected:
  explicit FocusSearch(int start)
      : LiveView({"--deterministic", "--bandwidth", "unlimited", "--focus-at", "200",
                  "--focus-start", std::to_string(start)}) {}
  void search() {
    // The window over the chart's centre, where the star gives the sharpness something to see.
    info_.OffsetH = (2048 - 640) / 2;
    info_.OffsetV = (1536 - 480) / 2;
    open();
    start();
    watch();
    ASSERT_TRUE(more_frames(1));
    ASSERT_EQ(KelmSetDoAF(h_, 1), KELM_OK);
    // The search reports nothing; it is over when the motor rests.
    int last = -1, still = 0;
    ASSERT_TRUE(eventually([&] {
      const int pos = state_value(sim_, "focus");
      still = pos == last ? still + 1 : 0;
      last = pos;
      std::this_thread::sleep_for(100ms);
      return still >= 10;
    }, 60s));
    EXPECT_NEAR(last, 200, 15);
  }
};

class FocusFromNear : public FocusSearch {
 protected:
  FocusFromNear() : FocusSearch(0) {}
};
class FocusFromFar : public FocusSearch {
 protected:
  FocusFromFar() : FocusSearch(420) {}
};

TEST_F(FocusFromNear, SearchEndsAtTheSharpPosition) { search(); }
TEST_F(FocusFromFar, SearchEndsAtTheSharpPosition) { search(); }

class HotPixels : public LiveView {
 protected:
  HotPixels() : LiveView({"--deterministic", "--bandwidth", "unlimited", "--hot-pixels", "400"}) {}
  fs::path dir_ = fs::temp_directory_path() / ("kelm-hot-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir_); }
  void TearDown() override { fs::remove_all(dir_); }

  // Pixels at 255 in the next raw picture the view delivers (raw display, dark scene).
  int stuck_in_next_picture() {
    seen_.want_copy(640 * 480);
    EXPECT_TRUE(eventually([&] { return seen_.has_copy(); }));
    std::lock_guard guard(seen_.mutex);
    int n = 0;
    for (std::uint8_t v : seen_.copy) n += v == 255;
    return n;
  }
};

TEST_F(HotPixels, PreviewSwitchCorrectsTheLiveFramesAndSaveSwitchTheCaptures) {
  info_.Exposure = 0;
  info_.Gain[0] = info_.Gain[1] = info_.Gain[2] = 0;
  open();
  const fs::path dark = dir_ / "dark.bmp";
  ASSERT_EQ(KelmGetRawFrameToBmp(h_, &info_, dark.c_str()), KELM_OK);
  ASSERT_EQ(KelmSetParam(h_, 1, 1), KELM_OK);  // the live picture is the raw mosaic
  start();
  watch();
  const int uncorrected = stuck_in_next_picture();
  ASSERT_GT(uncorrected, 10);

  ASSERT_EQ(KelmNoiseCalibration(h_, dark.c_str(), 1, 0), KELM_OK);
  ASSERT_TRUE(more_frames(3));  // frames already in flight
  EXPECT_EQ(stuck_in_next_picture(), 0);
  // Captures correct when either switch is on.
  std::vector<std::uint8_t> raw(640 * 480);
  CapInfo info = info_;
  info.Buffer = raw.data();
  ASSERT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
  EXPECT_EQ(std::count(raw.begin(), raw.end(), 255), 0);

  // Save only: the live frames show the hot pixels again, captures do not.
  ASSERT_EQ(KelmNoiseCalibration(h_, "", 0, 1), KELM_ERR_HANDLE) << "empty name keeps the reference";
  ASSERT_TRUE(more_frames(3));
  EXPECT_EQ(stuck_in_next_picture(), uncorrected);
  ASSERT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
  EXPECT_EQ(std::count(raw.begin(), raw.end(), 255), 0);

  // Both off: nothing is corrected.
  ASSERT_EQ(KelmNoiseCalibration(h_, "", 0, 0), KELM_ERR_HANDLE);
  ASSERT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
  EXPECT_EQ(int(std::count(raw.begin(), raw.end(), 255)), uncorrected);
}

TEST_F(HotPixels, ReloadingTheReferenceWhileFramesStreamIsSafe) {
  info_.Exposure = 0;
  open();
  const fs::path dark = dir_ / "dark.bmp";
  ASSERT_EQ(KelmGetRawFrameToBmp(h_, &info_, dark.c_str()), KELM_OK);
  start();
  watch();
  // Under ThreadSanitizer this shows any reference freed or changed while the capture thread
  // corrects a frame with it.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(KelmNoiseCalibration(h_, dark.c_str(), 1, i % 2), KELM_OK);
    ASSERT_EQ(KelmBrightnessCalibration(h_, dark.c_str(), i % 2, 1), KELM_OK);
  }
  EXPECT_TRUE(more_frames(3));
}

}  // namespace
}  // namespace kelm::test
