// The calibration exports end to end against the simulated camera: references taken with the raw
// capture, then later captures corrected. Hot pixels from a dark frame disappear; a flat-field
// reference of a vignetted grey scene evens out the channel means across the frame.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame_converter.h"
#include "kelmapi.h"
#include "sim_cam.h"

namespace fs = std::filesystem;

namespace {

using kelm::test::SimCam;

constexpr int kW = 1024, kH = 768;

class CalibrationExports : public ::testing::Test {
 protected:
  explicit CalibrationExports(std::vector<std::string> sim_args) : sim_(std::move(sim_args)) {
    sim_.export_device_dir();
    fs::create_directories(dir_);
  }
  void SetUp() override {
    raw_.assign(std::size_t(kW) * kH, 0);
    info_ = CapInfo{raw_.data(), kH, kW, 256, 192, 50, {44, 44, 44}, 0};
    int32_t index = -1;
    ASSERT_EQ(KelmInitialize("Pelmar", &index, &info_, &h_), KELM_OK);
  }
  ~CalibrationExports() override {
    if (h_) KelmUninitialize(&h_);
    fs::remove_all(dir_);
  }

  // The raw frame a capture with `info` returns now, corrections included.
  std::vector<std::uint8_t> raw_frame(CapInfo info) {
    std::vector<std::uint8_t> raw(std::size_t(info.Width) * info.Height);
    info.Buffer = raw.data();
    EXPECT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
    return raw;
  }
  // Takes a reference as the viewer does: corrections off first, then a raw BMP.
  std::string take_reference(const char* name, CapInfo info) {
    EXPECT_EQ(KelmNoiseCalibration(h_, "", 0, 0), KELM_ERR_HANDLE);
    EXPECT_EQ(KelmBrightnessCalibration(h_, "", 0, 0), KELM_ERR_HANDLE);
    const fs::path path = dir_ / name;
    info.Buffer = raw_.data();
    EXPECT_EQ(KelmGetRawFrameToBmp(h_, &info, path.c_str()), KELM_OK);
    return path.string();
  }

  SimCam sim_;
  fs::path dir_ = fs::temp_directory_path() / ("kelm-calib-exports-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> raw_;
  CapInfo info_{};
  KelmHandle h_ = nullptr;
};

class HotPixels : public CalibrationExports {
 protected:
  HotPixels()
      : CalibrationExports({"--deterministic", "--bandwidth", "unlimited", "--hot-pixels", "600"}) {}
};

TEST_F(HotPixels, ADarkReferenceRemovesThemFromLaterFrames) {
  CapInfo dark = info_;
  dark.Exposure = 0;  // lens covered: the chart's white reads about 10
  dark.Gain[0] = dark.Gain[1] = dark.Gain[2] = 0;
  const std::string reference = take_reference("dark.bmp", dark);

  ASSERT_EQ(KelmNoiseCalibration(h_, reference.c_str(), 0, 1), KELM_OK);
  std::vector<std::uint8_t> corrected = raw_frame(info_);
  ASSERT_EQ(KelmNoiseCalibration(h_, "", 0, 0), KELM_ERR_HANDLE) << "switches only";
  const std::vector<std::uint8_t> plain = raw_frame(info_);

  // The hot pixels of this window: stuck at 255 in the plain frame, and nothing else differs.
  const std::vector<std::uint8_t> dark_frame = raw_frame(dark);
  std::vector<std::size_t> hot;
  for (std::size_t i = 0; i < dark_frame.size(); ++i)
    if (dark_frame[i] > 64) hot.push_back(i);
  ASSERT_GT(hot.size(), 50u);
  ASSERT_LE(hot.size(), 2000u);
  int stuck_before = 0, stuck_after = 0, worst_before = 0, worst_after = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool is_hot = std::binary_search(hot.begin(), hot.end(), i);
    if (!is_hot) {
      ASSERT_EQ(corrected[i], plain[i]) << "only defects change, at " << i;
      continue;
    }
    const std::size_t x = i % kW;
    const int left = x > 0 ? plain[i - 1] : plain[i + 1];
    const int right = x + 1 < std::size_t(kW) ? plain[i + 1] : plain[i - 1];
    const bool lone = !std::binary_search(hot.begin(), hot.end(), i - 1) &&
                      !std::binary_search(hot.begin(), hot.end(), i + 1);
    if (lone) {
      EXPECT_EQ(corrected[i], (left + right) / 2) << "at " << i;
    }
    stuck_before += plain[i] == 255;
    stuck_after += corrected[i] == 255;
    worst_before = std::max(worst_before, std::abs(plain[i] - (left + right) / 2));
    worst_after = std::max(worst_after, std::abs(corrected[i] - (left + right) / 2));
  }
  EXPECT_EQ(stuck_before, int(hot.size()));
  EXPECT_LT(stuck_after, stuck_before / 10);
  std::printf("hot pixels in the %dx%d window: %zu; stuck at 255 before %d, after %d; largest "
              "distance from the neighbours' mean before %d, after %d\n",
              kW, kH, hot.size(), stuck_before, stuck_after, worst_before, worst_after);

  // Either switch corrects captures; the RGB capture converts the corrected mosaic.
  ASSERT_EQ(KelmNoiseCalibration(h_, "", 1, 0), KELM_ERR_HANDLE);
  EXPECT_EQ(raw_frame(info_), corrected) << "the preview switch also reaches captures";
  kelm::FrameConverter converter(1);
  ASSERT_EQ(converter.setup(kW, kH, 24), 0);
  const int n = converter.convert(corrected.data(), corrected.size(), kelm::ConversionOptions{}, {});
  ASSERT_GT(n, 0);
  std::vector<std::uint8_t> rgb(std::size_t(n), 0);
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), converter.picture()));

  // Another resolution: the map matches nothing and the frame comes through as it is.
  CapInfo smaller = info_;
  smaller.Width = 640;
  smaller.Height = 480;
  const std::vector<std::uint8_t> small_corrected_switch_on = raw_frame(smaller);
  ASSERT_EQ(KelmNoiseCalibration(h_, "", 0, 0), KELM_ERR_HANDLE);
  EXPECT_EQ(raw_frame(smaller), small_corrected_switch_on);

  // A file that cannot be a reference: 3, and defect correction stops: the old map
  // is what the caller was replacing.
  ASSERT_EQ(KelmNoiseCalibration(h_, reference.c_str(), 0, 1), KELM_OK);
  ASSERT_EQ(raw_frame(info_), corrected);
  const fs::path junk = dir_ / "junk.bmp";
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("BM this is not a bitmap", f);
  std::fclose(f);
  EXPECT_EQ(KelmNoiseCalibration(h_, junk.c_str(), 0, 1), KELM_ERR_FILE);
  EXPECT_EQ(raw_frame(info_), plain) << "corrected with the reference the failed load replaced";
  ASSERT_EQ(KelmNoiseCalibration(h_, reference.c_str(), 0, 1), KELM_OK);
  ASSERT_EQ(raw_frame(info_), corrected);
  EXPECT_EQ(KelmNoiseCalibration(h_, (dir_ / "missing.bmp").c_str(), 0, 1), KELM_ERR_FILE);
  EXPECT_EQ(raw_frame(info_), plain) << "corrected with the reference the failed load replaced";

  // A reference taken with the lens open: refused after the message box, and no map remains.
  ASSERT_EQ(KelmNoiseCalibration(h_, reference.c_str(), 0, 1), KELM_OK);
  const std::string open_lens = take_reference("open.bmp", info_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(KelmNoiseCalibration(h_, open_lens.c_str(), 1, 1), KELM_OK);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Operation Error!"), std::string::npos) << said;
  EXPECT_EQ(raw_frame(info_), plain);
}

class Vignetting : public CalibrationExports {
 protected:
  Vignetting()
      : CalibrationExports({"--deterministic", "--bandwidth", "unlimited", "--scene", "grey",
                            "--vignetting"}) {}
};

// Spread (largest minus smallest) of one Bayer channel's mean over an 8 x 8 grid of blocks.
int channel_spread(const std::vector<std::uint8_t>& raw, int channel) {
  constexpr int kGrid = 8;
  double lo = 1e9, hi = -1e9;
  for (int by = 0; by < kGrid; ++by)
    for (int bx = 0; bx < kGrid; ++bx) {
      double sum = 0;
      int n = 0;
      for (int y = by * kH / kGrid; y < (by + 1) * kH / kGrid; ++y)
        for (int x = bx * kW / kGrid; x < (bx + 1) * kW / kGrid; ++x)
          if ((y & 1) + (x & 1) == channel) {
            sum += raw[std::size_t(y) * kW + x];
            ++n;
          }
      lo = std::min(lo, sum / n);
      hi = std::max(hi, sum / n);
    }
  return int(hi - lo + 0.5);
}

TEST_F(Vignetting, AFlatFieldReferenceEvensOutTheChannels) {
  // The whole sensor, so the falloff runs all the way into the corners.
  info_.Width = kW;
  info_.Height = kH;
  info_.OffsetH = 0;
  info_.OffsetV = 0;
  info_.Control = 0x08;  // binned readout: the full sensor in a 1024 x 768 frame
  // Bright enough that the darkest corner's greens stay above the floor of 60.
  info_.Exposure = 80;
  const std::string reference = take_reference("flat.bmp", info_);
  const std::vector<std::uint8_t> before = raw_frame(info_);

  ASSERT_EQ(KelmBrightnessCalibration(h_, reference.c_str(), 1, 0), KELM_OK);
  const std::vector<std::uint8_t> after = raw_frame(info_);
  // A brighter frame of the same scene keeps most of the benefit.
  CapInfo brighter = info_;
  brighter.Exposure = 100;
  ASSERT_EQ(KelmBrightnessCalibration(h_, "", 0, 0), KELM_ERR_HANDLE);
  const std::vector<std::uint8_t> brighter_before = raw_frame(brighter);
  ASSERT_EQ(KelmBrightnessCalibration(h_, "", 0, 1), KELM_ERR_HANDLE);
  const std::vector<std::uint8_t> brighter_after = raw_frame(brighter);

  const char* names[] = {"red", "green", "blue"};
  for (int c = 0; c < 3; ++c) {
    const int s0 = channel_spread(before, c), s1 = channel_spread(after, c);
    const int b0 = channel_spread(brighter_before, c), b1 = channel_spread(brighter_after, c);
    std::printf("%s block-mean spread: same exposure %d -> %d; exposure 100 %d -> %d\n", names[c],
                s0, s1, b0, b1);
    EXPECT_GT(s0, 20) << names[c] << ": the simulator's vignetting is visible";
    EXPECT_LE(s1, 2) << names[c];
    EXPECT_LT(b1, b0) << names[c];
  }
}

}  // namespace
