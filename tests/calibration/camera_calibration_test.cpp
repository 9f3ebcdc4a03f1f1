// A camera's two references: loading and replacing them, which frames they correct under which
// switches, and a reload on one thread while another corrects frames with them.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "camera_calibration.h"
#include "defect_map.h"
#include "flat_field.h"
#include "reference_bmp.h"

namespace fs = std::filesystem;

namespace {

using namespace kelm::test;

constexpr int kW = 8, kH = 4;

class CameraCalibration : public ::testing::Test {
 protected:
  CameraCalibration() { fs::create_directories(dir_); }
  ~CameraCalibration() override { fs::remove_all(dir_); }

  std::string reference(const char* name, const std::vector<std::uint8_t>& raw, int w = kW, int h = kH) {
    const fs::path p = dir_ / name;
    write_file(p, reference_bmp(raw, w, h));
    return p.string();
  }
  // A dark frame with defects at the given raw positions.
  std::string dark(const char* name, std::initializer_list<int> defects) {
    std::vector<std::uint8_t> raw(kW * kH, 12);
    for (int at : defects) raw[at] = 240;
    return reference(name, raw);
  }
  // A flat target whose sample at `at` reads `value`; everything else 100 (green and red/blue
  // means stay close to 100).
  std::string flat(const char* name, int at, std::uint8_t value) {
    std::vector<std::uint8_t> raw(kW * kH, 100);
    raw[at] = value;
    return reference(name, raw);
  }

  fs::path dir_ = fs::temp_directory_path() / ("kelm-calib-camera-" + std::to_string(::getpid()));
  kelm::CameraCalibration calibration_;
};

std::vector<std::uint8_t> frame_with(std::initializer_list<std::pair<int, std::uint8_t>> samples) {
  std::vector<std::uint8_t> f(kW * kH, 50);
  for (auto [at, v] : samples) f[at] = v;
  return f;
}

// A failed load stops corrections of that kind. The panel switches corrections off,
// takes a new reference and loads it; correcting on with the old one is what the user was
// replacing. The other kind is untouched.
TEST_F(CameraCalibration, AFailedLoadStopsCorrectionsOfThatKindOnly) {
  std::vector<std::uint8_t> truncated = reference_bmp(std::vector<std::uint8_t>(kW * kH, 12), kW, kH);
  truncated.resize(truncated.size() - 1);
  write_file(dir_ / "truncated.bmp", truncated);
  const std::vector<std::uint8_t> raw = frame_with({{8, 100}, {9, 255}, {10, 51}});
  kelm::FrameRequest request;
  request.info.Width = kW;
  request.info.Height = kH;
  kelm::ConversionOptions both_on{};
  both_on.noiseInSave = 1;
  both_on.brightnessInSave = 1;
  const auto corrected = [&] {
    std::vector<std::uint8_t> f = raw;
    request.info.Buffer = f.data();
    calibration_.apply_to_capture(request, both_on);
    return f;
  };

  for (const fs::path& bad : {dir_ / "truncated.bmp", dir_ / "missing.bmp", dir_}) {
    ASSERT_EQ(calibration_.load_noise(dark("dark.bmp", {9}).c_str()), KELM_OK);
    ASSERT_EQ(calibration_.load_brightness(flat("flat.bmp", 9, 80).c_str()), KELM_OK);
    const auto field = calibration_.flat_field();
    ASSERT_TRUE(calibration_.defect_map() && field);
    ASSERT_NE(corrected()[9], 255) << "the defect is corrected before the failed load";

    EXPECT_EQ(calibration_.load_noise(bad.c_str()), KELM_ERR_FILE) << bad;
    EXPECT_EQ(calibration_.defect_map(), nullptr) << bad;
    EXPECT_EQ(calibration_.flat_field(), field) << "the flat field stays: " << bad;
    std::vector<std::uint8_t> flat_only = raw;
    kelm::apply_flat_field(*field, flat_only.data());
    EXPECT_EQ(corrected(), flat_only) << "defects are no longer corrected: " << bad;

    EXPECT_EQ(calibration_.load_brightness(bad.c_str()), KELM_ERR_FILE) << bad;
    EXPECT_EQ(calibration_.flat_field(), nullptr) << bad;
    EXPECT_EQ(corrected(), raw) << "nothing is corrected any more: " << bad;
  }
}

TEST_F(CameraCalibration, ADarkFrameWithTooManyDefectsLeavesNoMap) {
  ASSERT_EQ(calibration_.load_noise(dark("dark.bmp", {9}).c_str()), KELM_OK);
  std::vector<std::uint8_t> bright(64 * 40, 200);  // 2560 samples above the threshold
  const std::string path = reference("bright.bmp", bright, 64, 40);
  testing::internal::CaptureStderr();
  EXPECT_EQ(calibration_.load_noise(path.c_str()), KELM_OK);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Operation Error!"), std::string::npos) << said;
  EXPECT_NE(said.find("ZARNAPI"), std::string::npos) << said;
  EXPECT_EQ(calibration_.defect_map(), nullptr);
}

TEST_F(CameraCalibration, SwitchesAndSizesDecideWhatIsCorrected) {
  ASSERT_EQ(calibration_.load_noise(dark("dark.bmp", {9}).c_str()), KELM_OK);
  // Red site (2, 2): mean of the red samples is (7 x 100 + 60) / 8 = 95, offset +35.
  ASSERT_EQ(calibration_.load_brightness(flat("flat.bmp", 2 * kW + 2, 60).c_str()), KELM_OK);

  const std::vector<std::uint8_t> raw = frame_with({{8, 100}, {9, 255}, {10, 51}, {2 * kW + 2, 60}});
  std::vector<std::uint8_t> denoised = raw;
  denoised[9] = 75;
  std::vector<std::uint8_t> flattened = raw;
  std::vector<std::uint8_t> both = denoised;
  const auto field = calibration_.flat_field();
  kelm::apply_flat_field(*field, flattened.data());
  kelm::apply_flat_field(*field, both.data());
  ASSERT_EQ(flattened[2 * kW + 2], 95);
  ASSERT_NE(both, flattened);

  struct Case {
    const char* name;
    kelm::ConversionOptions options;
    const std::vector<std::uint8_t>& capture;
    const std::vector<std::uint8_t>& preview;
  };
  auto opts = [](int np, int ns, int bp, int bs) {
    kelm::ConversionOptions o;
    o.noiseInPreview = np;
    o.noiseInSave = ns;
    o.brightnessInPreview = bp;
    o.brightnessInSave = bs;
    return o;
  };
  const Case cases[] = {
      {"all off", opts(0, 0, 0, 0), raw, raw},
      {"noise in preview", opts(1, 0, 0, 0), denoised, denoised},
      {"noise in save", opts(0, 1, 0, 0), denoised, raw},
      {"brightness in preview", opts(0, 0, 1, 0), flattened, flattened},
      {"brightness in save", opts(0, 0, 0, 1), flattened, raw},
      {"both in save, defects first", opts(0, 1, 0, 1), both, raw},
      {"both everywhere", opts(1, 1, 1, 1), both, both},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> capture = raw;
    kelm::FrameRequest request;
    request.info.Buffer = capture.data();
    request.info.Width = kW;
    request.info.Height = kH;
    calibration_.apply_to_capture(request, c.options);
    EXPECT_EQ(capture, c.capture) << c.name;

    std::vector<std::uint8_t> preview = raw;
    calibration_.apply_to_preview(preview.data(), kW, kH, c.options);
    EXPECT_EQ(preview, c.preview) << c.name;

    // Another size (a changed resolution): the references match nothing.
    std::vector<std::uint8_t> other = raw;
    calibration_.apply_to_preview(other.data(), kH, kW, c.options);
    request.info.Buffer = other.data();
    request.info.Width = kW / 2;
    request.info.Height = kH * 2;
    calibration_.apply_to_capture(request, c.options);
    EXPECT_EQ(other, raw) << c.name;
  }
}

// Run under ThreadSanitizer too: the reload swaps references that the other thread is using.
TEST_F(CameraCalibration, ReloadingWhileFramesAreCorrected) {
  // Two noise references and two flat fields; every frame must come out corrected by one whole
  // pair member, never by a half-replaced or released one.
  const std::string dark_a = dark("dark_a.bmp", {9}), dark_b = dark("dark_b.bmp", {13});
  const std::string flat_a = flat("flat_a.bmp", 18, 60), flat_b = flat("flat_b.bmp", 20, 140);
  const std::vector<std::uint8_t> raw = frame_with({{8, 100}, {9, 200}, {10, 50}, {13, 9}});

  std::vector<std::vector<std::uint8_t>> allowed;
  for (const std::string* d : {&dark_a, &dark_b})
    for (const std::string* f : {&flat_a, &flat_b}) {
      kelm::CameraCalibration one;
      ASSERT_EQ(one.load_noise(d->c_str()), KELM_OK);
      ASSERT_EQ(one.load_brightness(f->c_str()), KELM_OK);
      std::vector<std::uint8_t> out = raw;
      kelm::ConversionOptions o;
      o.noiseInPreview = o.brightnessInPreview = 1;
      one.apply_to_preview(out.data(), kW, kH, o);
      allowed.push_back(out);
    }
  ASSERT_NE(allowed[0], allowed[3]);

  ASSERT_EQ(calibration_.load_noise(dark_a.c_str()), KELM_OK);
  ASSERT_EQ(calibration_.load_brightness(flat_a.c_str()), KELM_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::atomic<int> wrong{0};
  std::thread capture([&] {
    kelm::ConversionOptions o;
    o.noiseInPreview = o.brightnessInPreview = 1;
    while (!stop.load()) {
      std::vector<std::uint8_t> f = raw;
      calibration_.apply_to_preview(f.data(), kW, kH, o);
      if (std::find(allowed.begin(), allowed.end(), f) == allowed.end()) ++wrong;
      ++frames;
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(calibration_.load_noise((i % 2 ? dark_a : dark_b).c_str()), KELM_OK);
    EXPECT_EQ(calibration_.load_brightness((i % 3 ? flat_a : flat_b).c_str()), KELM_OK);
  }
  // Let the capture thread see the final pair at least once.
  const int seen = frames.load();
  while (frames.load() < seen + 2) std::this_thread::yield();
  stop = true;
  capture.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(frames.load(), 0);
}

}  // namespace
