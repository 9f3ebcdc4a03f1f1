// The four converting capture exports end to end: the picture handed out equals the converter's
// picture of the same raw frame, also when stills of other sizes, depths and options came before
// or run at the same time, the files hold it in the documented layout, and sizes the converter
// cannot hold are refused before the device is touched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "bmp_file.h"
#include "frame_converter.h"
#include "jpeg_file.h"
#include "kelmapi.h"
#include "sim_cam.h"

namespace fs = std::filesystem;

namespace {

using kelm::test::SimCam;

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Only the top byte is widened before shifting, because its shift by 24 is the one that could
// overflow int.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Reads only the header to get the size and component count, and returns 0 when the file cannot be
// opened. The standard libjpeg error handler ends the process on a malformed file.
int jpeg_components(const fs::path& path, int* width, int* height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  *width = int(cinfo.image_width);
  *height = int(cinfo.image_height);
  int n = cinfo.num_components;
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return n;
}

class CaptureExports : public ::testing::Test {
 protected:
  // The deterministic simulator gives the same raw frame for the same request. That lets
  // expected_picture fetch its own copy and still match the capture that follows.
  CaptureExports() : sim_({"--deterministic", "--bandwidth", "unlimited"}) {
    sim_.export_device_dir();
    fs::create_directories(dir_);
  }
  void SetUp() override {
    // Leaves room for the largest frame used here, 2048 x 1536 one-byte pixels.
    raw_.assign(kMaxPixels, 0);
    info_ = CapInfo{raw_.data(), 480, 640, 16, 8, 50, {44, 44, 44}, 0};
    int32_t index = -1;
    ASSERT_EQ(KelmInitialize("Pelmar", &index, &info_, &h_), KELM_OK);
  }
  ~CaptureExports() override {
    if (h_) KelmUninitialize(&h_);
    fs::remove_all(dir_);
  }

  // The picture the converter makes of the raw frame the same request fetches.
  std::vector<std::uint8_t> expected_picture(int bits, const kelm::ConversionOptions& options,
                                             const kelm::GammaTable& gamma = {}) {
    // Uses a separate buffer, so raw_ stays untouched. The result is whatever the converter wrote,
    // and a failed conversion (n not above 0) yields an empty vector.
    std::vector<std::uint8_t> raw(std::size_t(info_.Width) * info_.Height);
    CapInfo info = info_;
    info.Buffer = raw.data();
    EXPECT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
    kelm::FrameConverter c(1);
    EXPECT_EQ(c.setup(info.Width, info.Height, bits), 0);
    int n = c.convert(raw.data(), raw.size(), options, gamma);
    EXPECT_GT(n, 0);
    return {c.picture(), c.picture() + std::max(n, 0)};
  }

  static constexpr std::size_t kMaxPixels = 2048 * 1536;
  SimCam sim_;
  fs::path dir_ = fs::temp_directory_path() / ("kelm-capture-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> raw_;
  CapInfo info_{};
  KelmHandle h_ = nullptr;
};

TEST_F(CaptureExports, RgbFrameIsTheConvertedRawFrameEvenWhileRawDisplayIsOn) {
  kelm::ConversionOptions colour{};
  const std::vector<std::uint8_t> expected = expected_picture(24, colour);
  // 640 pixels x 3 bytes x 480 rows makes 921,600 bytes, with no row padding since 1920 is a
  // multiple of 4.
  ASSERT_EQ(expected.size(), 640u * 3 * 480);

  // Raw display belongs to the view; captures always demosaic.
  ASSERT_EQ(KelmSetParam(h_, 1, 1), KELM_OK);
  // Sixteen 0xEE bytes past the picture catch any write beyond it.
  std::vector<std::uint8_t> rgb(expected.size() + 16, 0xEE);
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rgb.begin()));
  EXPECT_EQ(rgb[expected.size()], 0xEE) << "nothing past stride x height";

  // Black and white: an 8-bit grey picture.
  ASSERT_EQ(KelmSetParam(h_, 1, 0), KELM_OK);
  // Raw display was switched off again on the line above, and parameter 0 now turns on black and
  // white. The expected grey picture is 640 x 480 single bytes.
  ASSERT_EQ(KelmSetParam(h_, 0, 1), KELM_OK);
  kelm::ConversionOptions grey{};
  grey.bBW = 1;
  const std::vector<std::uint8_t> expected_grey = expected_picture(8, grey);
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  EXPECT_TRUE(std::equal(expected_grey.begin(), expected_grey.end(), rgb.begin()));
}

TEST_F(CaptureExports, GammaTableReachesTheCapture) {
  // Gamma 2.2 enabled on the handle must give exactly what the converter makes with
  // build_gamma_table(2.2) and gammaEnabled set.
  ASSERT_EQ(KelmSetGammaValue(h_, 2.2f, 1), KELM_OK);
  kelm::ConversionOptions options{};
  options.gammaEnabled = 1;
  const std::vector<std::uint8_t> expected =
      expected_picture(24, options, kelm::build_gamma_table(2.2f));
  std::vector<std::uint8_t> rgb(expected.size());
  ASSERT_EQ(KelmGetRgbFrame(h_, &info_, rgb.data()), KELM_OK);
  EXPECT_EQ(rgb, expected);
}

TEST_F(CaptureExports, BmpFilesHoldTheCapturedPicture) {
  struct Case { bool bw; std::uint32_t offset, bits; };
  // 54 is the 14-byte file header plus the 40-byte info header, and 1078 adds the 256-entry,
  // four-byte palette an 8-bit picture needs. Grey files are 1078 + 307,200 bytes.
  for (const Case c : {Case{false, 54, 24}, Case{true, 1078, 8}}) {
    ASSERT_EQ(KelmSetParam(h_, 0, c.bw), KELM_OK);
    const fs::path path = dir_ / (c.bw ? "grey.bmp" : "colour.bmp");
    std::vector<std::uint8_t> rgb(640 * 3 * 480);
    ASSERT_EQ(KelmGetRgbFrameToBmp(h_, &info_, rgb.data(), path.c_str()), KELM_OK);
    const std::vector<std::uint8_t> file = slurp(path);
    const std::size_t image = 640u * (c.bits / 8) * 480;
    ASSERT_EQ(file.size(), c.offset + image);  // 921,654 bytes for the colour frame
    EXPECT_EQ(get32(file, 10), c.offset);
    // Byte 28 is biBitCount, 14 bytes into the info header.
    EXPECT_EQ(file[14 + 14], c.bits);
    EXPECT_TRUE(std::equal(file.begin() + c.offset, file.end(), rgb.begin()));
    // A null picture pointer still writes the file.
    ASSERT_EQ(KelmGetRgbFrameToBmp(h_, &info_, nullptr, path.c_str()), KELM_OK);
    EXPECT_EQ(slurp(path), file) << "deterministic camera, same picture";
  }
}

TEST_F(CaptureExports, RawBmpStoresTheFirstRawRowFirst) {
  // Fetches the raw mosaic first, so the BMP below, taken from the same deterministic frame, can
  // be compared byte for byte.
  std::vector<std::uint8_t> raw(640 * 480);
  CapInfo info = info_;
  info.Buffer = raw.data();
  ASSERT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);
  const std::vector<std::uint8_t> fetched = raw;

  const fs::path path = dir_ / "raw.bmp";
  ASSERT_EQ(KelmGetRawFrameToBmp(h_, &info, path.c_str()), KELM_OK);
  const std::vector<std::uint8_t> file = slurp(path);
  // The file is 1078 header and palette bytes plus one byte per raw pixel. 640 is a multiple of 4,
  // so the rows carry no padding.
  ASSERT_EQ(file.size(), 1078u + 640 * 480);
  EXPECT_TRUE(std::equal(fetched.begin(), fetched.end(), file.begin() + 1078))
      << "the mosaic's row 0 is the first stored row, so it shows upside down";
  // The caller's buffer gets the 8-bit picture back, which is the mosaic row for row.
  EXPECT_EQ(raw, fetched);
}

TEST_F(CaptureExports, JpegIsWrittenAndAFailedWriteIsReported) {
  int w = 0, h = 0;
  const fs::path colour = dir_ / "colour.jpg";
  ASSERT_EQ(KelmGetRgbFrameToJpeg(h_, &info_, nullptr, colour.c_str(), 75), KELM_OK);
  // Colour JPEGs have three components and grey ones have one. The header size must match the
  // requested 640 x 480.
  EXPECT_EQ(jpeg_components(colour, &w, &h), 3);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  ASSERT_EQ(KelmSetParam(h_, 0, 1), KELM_OK);
  const fs::path grey = dir_ / "grey.jpg";
  ASSERT_EQ(KelmGetRgbFrameToJpeg(h_, &info_, nullptr, grey.c_str(), 90), KELM_OK);
  EXPECT_EQ(jpeg_components(grey, &w, &h), 1);

  // A missing directory makes the open fail. The JPEG export reports KELM_ERR_FILE and prints a
  // message on stderr, and both BMP exports report the same code.
  testing::internal::CaptureStderr();
  EXPECT_EQ(KelmGetRgbFrameToJpeg(h_, &info_, nullptr, (dir_ / "no" / "x.jpg").c_str(), 75), KELM_ERR_FILE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't open"), std::string::npos);
  EXPECT_EQ(KelmGetRgbFrameToBmp(h_, &info_, nullptr, (dir_ / "no" / "x.bmp").c_str()), KELM_ERR_FILE);
  EXPECT_EQ(KelmGetRawFrameToBmp(h_, &info_, (dir_ / "no" / "x.bmp").c_str()), KELM_ERR_FILE);
}

// Stills on one handle one after another, changing size, depth, options and kind each time. The
// camera keeps its converter between them; each still must still be exactly what a converter set
// up for that still alone makes of the same raw frame: picture, BMP file (set-up header with
// biSizeImage 0) and JPEG file.
TEST_F(CaptureExports, EachStillIsWhatAFreshConverterMakesWhateverCameBefore) {
  enum Kind { Rgb, RgbOverRaw, Bmp, Jpeg, RawBmp };
  // Each step sets a size, an export kind, the four display parameters and gamma. The steps change
  // size both ways, switch between 8 and 24 bits and between exports, so anything left over from
  // an earlier still would show.
  struct Step {
    const char* what;
    int w, h;
    Kind kind;
    bool bw, raw_show, clear, flip;
    float gamma;  // 1: gamma off
  };
  const Step steps[] = {
      {"large colour BMP", 1280, 960, Bmp, false, false, false, false, 1.0f},
      {"smaller grey BMP, padded rows", 642, 10, Bmp, true, false, false, false, 1.0f},
      {"colour again, clear view, flipped", 640, 480, Rgb, false, false, true, true, 1.0f},
      {"raw mosaic BMP", 802, 600, RawBmp, false, false, false, false, 2.2f},
      {"colour while the view shows raw", 802, 600, Rgb, false, true, false, false, 2.2f},
      {"colour JPEG, gamma", 800, 600, Jpeg, false, false, false, true, 0.6f},
      {"grey JPEG, gamma off", 320, 240, Jpeg, true, false, true, false, 1.0f},
      {"smallest colour BMP", 2, 2, Bmp, false, false, false, false, 1.0f},
      {"large colour, clear view", 1280, 960, Rgb, false, false, true, false, 1.0f},
      {"picture into the raw buffer", 640, 480, RgbOverRaw, false, false, true, false, 2.2f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Parameters 0, 2 and 3 carry the same choices as bBW, bClearView and bUpDown below. Parameter
    // 1, raw display, does not reach the reference, because every export except the raw BMP still
    // demosaics.
    ASSERT_EQ(KelmSetParam(h_, 0, s.bw), KELM_OK);
    ASSERT_EQ(KelmSetParam(h_, 1, s.raw_show), KELM_OK);
    ASSERT_EQ(KelmSetParam(h_, 2, s.clear), KELM_OK);
    ASSERT_EQ(KelmSetParam(h_, 3, s.flip), KELM_OK);
    ASSERT_EQ(KelmSetGammaValue(h_, s.gamma, s.gamma != 1.0f), KELM_OK);

    CapInfo info = info_;
    info.Width = s.w;
    info.Height = s.h;
    std::vector<std::uint8_t> raw(std::size_t(s.w) * s.h);
    info.Buffer = raw.data();
    ASSERT_EQ(KelmGetRawFrame(h_, &info), KELM_OK);

    kelm::ConversionOptions o{};
    o.bBW = s.bw;
    // Only the raw BMP export asks for the mosaic. The step with raw display on the handle still
    // expects the demosaiced picture.
    o.bRawDataShow = s.kind == RawBmp;
    o.bClearView = s.clear;
    o.bUpDown = s.flip;
    o.gammaEnabled = s.gamma != 1.0f;
    // The reference converter is set up for this still alone, at the bit depth these options call
    // for.
    const int bits = kelm::picture_bit_count(o);
    kelm::FrameConverter fresh(1);
    ASSERT_EQ(fresh.setup(s.w, s.h, bits), 0);
    // The table is built even when gamma is off, because gammaEnabled alone decides whether it is
    // applied.
    const int n = fresh.convert(raw.data(), raw.size(), o, kelm::build_gamma_table(s.gamma));
    ASSERT_GT(n, 0);
    const std::vector<std::uint8_t> expected(fresh.picture(), fresh.picture() + n);

    const fs::path path = dir_ / (s.kind == Jpeg ? "still.jpg" : "still.bmp");
    const fs::path reference = dir_ / (s.kind == Jpeg ? "fresh.jpg" : "fresh.bmp");
    std::vector<std::uint8_t> rgb(expected.size() + 16, 0xEE);
    switch (s.kind) {
      case Rgb:
        ASSERT_EQ(KelmGetRgbFrame(h_, &info, rgb.data()), KELM_OK);
        break;
      case RgbOverRaw:
        // One buffer for both: the frame lands in it, then the picture over it.
        info.Buffer = rgb.data();
        ASSERT_EQ(KelmGetRgbFrame(h_, &info, rgb.data()), KELM_OK);
        break;
      case Bmp:
        ASSERT_EQ(KelmGetRgbFrameToBmp(h_, &info, rgb.data(), path.c_str()), KELM_OK);
        // The reference BMP is written from the fresh converter's own header and picture. Equal
        // files below therefore mean the handle wrote the same header, padding and pixels.
        ASSERT_TRUE(kelm::write_bmp_file(reference.c_str(),
                                         reinterpret_cast<const std::uint8_t*>(fresh.bitmap_info()),
                                         kelm::bmp_info_size(bits), fresh.picture(), fresh.image_size()));
        break;
      case Jpeg:
        ASSERT_EQ(KelmGetRgbFrameToJpeg(h_, &info, rgb.data(), path.c_str(), 80), KELM_OK);
        // The reference uses the same quality and stride as the handle's JPEG, so the two files
        // can be compared byte for byte.
        ASSERT_EQ(kelm::write_jpeg_file(reference.c_str(), fresh.picture(), s.w, s.h, bits,
                                        int(fresh.stride()), 80),
                  kelm::JpegResult::Written);
        break;
      case RawBmp:
        ASSERT_EQ(KelmGetRawFrameToBmp(h_, &info, path.c_str()), KELM_OK);
        ASSERT_TRUE(kelm::write_bmp_file(reference.c_str(),
                                         reinterpret_cast<const std::uint8_t*>(fresh.bitmap_info()),
                                         kelm::bmp_info_size(bits), fresh.picture(), fresh.image_size()));
        break;
    }
    // For the raw BMP step at width 802, the 8-bit picture rows are padded to 804 bytes. Row y of
    // the raw buffer is therefore compared with the picture at offset y x stride.
    if (s.kind == RawBmp) {
      // The caller's raw buffer gets the picture's rows back without their padding.
      for (int y = 0; y < s.h; ++y)
        ASSERT_TRUE(std::equal(raw.begin() + std::ptrdiff_t(y) * s.w, raw.begin() + std::ptrdiff_t(y + 1) * s.w,
                               expected.begin() + std::ptrdiff_t(y) * fresh.stride()))
            << "row " << y;
    } else {
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), rgb.begin()));
      EXPECT_EQ(rgb[expected.size()], 0xEE) << "nothing past stride x height";
    }
    if (s.kind != Rgb && s.kind != RgbOverRaw) {
      const std::vector<std::uint8_t> file = slurp(path);
      EXPECT_FALSE(file.empty());
      EXPECT_EQ(file, slurp(reference));
      if (s.kind != Jpeg) {
        // biSizeImage sits 20 bytes into the info header, at file offset 34, and both files must
        // carry 0 there.
        EXPECT_EQ(get32(file, 14 + 20), 0u) << "biSizeImage of a set-up header";
      }
    }
  }
}

// Two threads taking stills of different sizes on one handle at once: each gets its own
// picture, whole.
TEST_F(CaptureExports, StillsFromTwoThreadsAtOnceEachGetTheirOwnPicture) {
  struct Taker {
    int w, h;
    std::vector<std::uint8_t> expected, raw, rgb;
    int wrong = 0;
  };
  Taker takers[] = {{640, 480, {}, {}, {}}, {320, 240, {}, {}, {}}};
  // Expected pictures are computed one after another before any thread starts, each at its own
  // size. The fixture record is left at the last size, 320 x 240.
  for (Taker& t : takers) {
    info_.Width = t.w;
    info_.Height = t.h;
    t.expected = expected_picture(24, kelm::ConversionOptions{});
    t.raw.assign(std::size_t(t.w) * t.h, 0);
    t.rgb.assign(t.expected.size(), 0);
  }
  {
    // The jthreads join when the block closes, so the counts are final before they are checked.
    std::vector<std::jthread> threads;
    for (Taker& t : takers)
      threads.emplace_back([&t, this] {
        CapInfo info = info_;
        info.Buffer = t.raw.data();
        info.Width = t.w;
        info.Height = t.h;
        for (int i = 0; i < 30; ++i) {
          std::fill(t.rgb.begin(), t.rgb.end(), 0);
          // The picture is zeroed before each fetch, so a picture left from an earlier round
          // cannot pass. An error, a wrong size or a mixed picture each count as wrong.
          if (KelmGetRgbFrame(h_, &info, t.rgb.data()) != KELM_OK || t.rgb != t.expected) ++t.wrong;
        }
      });
  }
  for (const Taker& t : takers) EXPECT_EQ(t.wrong, 0) << t.w << "x" << t.h;
}

TEST_F(CaptureExports, SizesTheConverterCannotHoldAreRefusedBeforeTheDevice) {
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  std::vector<std::uint8_t> rgb(64);
  const fs::path path = dir_ / "x.bmp";
  struct Size { int32_t w, h; };
  // Sizes of width or height 1, zero, negative values and 4096 x 4096 must all be refused with
  // KELM_ERR_ARGUMENT by every converting export.
  for (const Size s : {Size{1, 480}, Size{640, 1}, Size{0, 0}, Size{-4, 8}, Size{4096, 4096}}) {
    CapInfo info = info_;
    info.Width = s.w;
    info.Height = s.h;
    EXPECT_EQ(KelmGetRgbFrame(h_, &info, rgb.data()), KELM_ERR_ARGUMENT) << s.w << "x" << s.h;
    EXPECT_EQ(KelmGetRgbFrameToBmp(h_, &info, nullptr, path.c_str()), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRgbFrameToJpeg(h_, &info, nullptr, path.c_str(), 75), KELM_ERR_ARGUMENT);
    EXPECT_EQ(KelmGetRawFrameToBmp(h_, &info, path.c_str()), KELM_ERR_ARGUMENT);
  }
  // Nothing reached the camera and no file appeared, so the size check runs before the device is
  // asked and before the file is opened.
  EXPECT_EQ(sim_.control("recorded 0"), "(none)");
  EXPECT_FALSE(fs::exists(path));

  // A width that is not a multiple of 4 is converted with padded rows.
  CapInfo odd = info_;
  odd.Width = 642;
  odd.Height = 10;
  // 642 x 3 = 1926 bytes per row, rounded up to 1928 for four-byte rows, times 10 rows gives
  // 19,280 bytes.
  std::vector<std::uint8_t> picture(((642 * 3 + 3) / 4 * 4) * 10);
  EXPECT_EQ(KelmGetRgbFrame(h_, &odd, picture.data()), KELM_OK);
}

}  // namespace
