// The reference loader: a raw capture's BMP loads with its layout; any file that is short,
// truncated, oversized or whose fields disagree with each other or with the file is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calibration_image.h"
#include "reference_bmp.h"

namespace fs = std::filesystem;

namespace {

using kelm::parse_calibration_bmp;
using namespace kelm::test;

// Each byte is its index times 7 plus 1, wrapping at 256, so neighbouring samples differ and a row
// read from the wrong file offset compares unequal; in ramp(6, 3) row 1 starts with 6 x 7 + 1 =
// 43.
std::vector<std::uint8_t> ramp(int width, int height) {
  std::vector<std::uint8_t> raw(std::size_t(width) * height);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = std::uint8_t(i * 7 + 1);
  return raw;
}

TEST(CalibrationImage, RawCaptureLayoutLoadsRowForRow) {
  // Width 6: rows are padded to 8 bytes in the file and the raw rows still line up.
  const std::vector<std::uint8_t> raw = ramp(6, 3);
  std::vector<std::uint8_t> file = reference_bmp(raw, 6, 3);
  const kelm::CalibrationLoad load = parse_calibration_bmp(file);
  ASSERT_TRUE(load.image) << load.error;
  const kelm::CalibrationImage& image = *load.image;
  EXPECT_EQ(image.width, 6);
  EXPECT_EQ(image.height, 3);
  // The 6-byte rows round up to the next multiple of 4 in the file.
  EXPECT_EQ(image.stride, 8u);
  EXPECT_EQ(image.image_size, 24u) << "biSizeImage 0: stride x height";
  // 1064 is the 40-byte info header plus 256 palette entries of 4 bytes each.
  EXPECT_EQ(image.info.size(), 1064u);
  EXPECT_EQ(image.palette_offset, 40u);
  EXPECT_EQ(image.colour_count, 256u);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(std::equal(raw.begin() + 6 * k, raw.begin() + 6 * k + 6, image.row(k))) << "row " << k;

  // A stated image size beyond the rows is kept as stored.
  file.insert(file.end(), {9, 9, 9, 9});
  // 28 is the 24 row bytes plus the 4 appended ones; the last pixel byte being 9 shows the extra
  // bytes are loaded too.
  put32(file, kBiSizeImage, 28);
  const kelm::CalibrationLoad bigger = parse_calibration_bmp(file);
  ASSERT_TRUE(bigger.image) << bigger.error;
  EXPECT_EQ(bigger.image->image_size, 28u);
  EXPECT_EQ(bigger.image->pixels.back(), 9);

  // A shorter palette that biClrUsed announces, and a larger info header, are consistent too.
  std::vector<std::uint8_t> small = reference_bmp(raw, 6, 3);
  // With 16 colours announced, the palette is cut to 64 bytes after the 54 bytes of file and info
  // header, and the pixel offset moves back to match.
  put32(small, kBiClrUsed, 16);
  small.erase(small.begin() + 54 + 16 * 4, small.begin() + kPixelOffset);
  put32(small, kBfOffBits, 54 + 16 * 4);
  const kelm::CalibrationLoad with_small_palette = parse_calibration_bmp(small);
  ASSERT_TRUE(with_small_palette.image) << with_small_palette.error;
  EXPECT_EQ(with_small_palette.image->colour_count, 16u);
  // The last sample of the last row shows that the pixels are found at the moved offset.
  EXPECT_EQ(with_small_palette.image->row(2)[5], raw[17]);
}

TEST(CalibrationImage, InconsistentFilesAreRefused) {
  const std::vector<std::uint8_t> good = reference_bmp(ramp(8, 4), 8, 4);
  ASSERT_TRUE(parse_calibration_bmp(good).image);
  using Edit = std::function<void(std::vector<std::uint8_t>&)>;
  // Builds an edit that overwrites one 32-bit little-endian field of the file.
  auto field = [](std::size_t at, std::uint32_t v) -> Edit {
    return [=](std::vector<std::uint8_t>& b) { put32(b, at, v); };
  };
  struct Case {
    const char* name;
    Edit edit;
  };
  // Every edit breaks one rule of the valid 8 x 4 file, whose rows are 8 bytes each, 32 in all:
  // the image sizes 31 and 33 sit on either side of those 32, and an offset of 54 + 255 x 4 leaves
  // room for only 255 of the 256 implied colours.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"13 bytes", [](auto& b) { b.resize(13); }},
      {"file header only", [](auto& b) { b.resize(14); }},
      {"not BM", [](auto& b) { b[1] = 'A'; }},
      {"pixels inside the headers", field(kBfOffBits, 53)},
      {"pixels past the end", field(kBfOffBits, std::uint32_t(good.size() + 1))},
      {"pixel offset at 4 GiB", field(kBfOffBits, 0xFFFFFFFFu)},
      {"core header size", field(kBiSize, 12)},
      {"info header past the pixels", field(kBiSize, 1065)},
      {"info header size at 4 GiB", field(kBiSize, 0xFFFFFFF0u)},
      {"width 0", field(kBiWidth, 0)},
      {"negative width", field(kBiWidth, 0xFFFFFFF8u)},
      {"height 0", field(kBiHeight, 0)},
      {"top-down", field(kBiHeight, 0xFFFFFFFCu)},
      {"24 bits", [](auto& b) { b[kBiBitCount] = 24; }},
      {"1 bit", [](auto& b) { b[kBiBitCount] = 1; }},
      {"RLE8", field(kBiCompression, 1)},
      {"257 colours", field(kBiClrUsed, 257)},
      {"colour count at 4 GiB", field(kBiClrUsed, 0xFFFFFFFFu)},
      {"palette runs into the pixels", field(kBfOffBits, 54 + 255 * 4)},
      {"image size smaller than the rows", field(kBiSizeImage, 31)},
      {"image size past the end", field(kBiSizeImage, 33)},
      {"image size at 4 GiB", field(kBiSizeImage, 0xFFFFFFFFu)},
      {"last pixel byte missing", [](auto& b) { b.pop_back(); }},
      {"pixels missing", [](auto& b) { b.resize(kPixelOffset); }},
      {"width at 2^31 - 1", field(kBiWidth, 0x7FFFFFFFu)},
      {"height at 2^31 - 1", field(kBiHeight, 0x7FFFFFFFu)},
      {"rows that overflow 32 bits", [](auto& b) {
         // 65536 x 65536 row bytes is 2^32, which wraps to 0 in 32 bits.
         put32(b, kBiWidth, 0x10000);
         put32(b, kBiHeight, 0x10000);
       }},
      {"larger than any reference", [](auto& b) { b.resize(kelm::kMaxReferenceFileBytes + 1); }},
  };
  // Each case edits a fresh copy of the valid file, so a refusal comes from that one edit, and a
  // refusal must carry an error message as well as no image.
  for (const Case& c : cases) {
    std::vector<std::uint8_t> file = good;
    c.edit(file);
    const kelm::CalibrationLoad load = parse_calibration_bmp(file);
    EXPECT_FALSE(load.image) << c.name;
    EXPECT_NE(load.error, nullptr) << c.name;
  }
}

class CalibrationFiles : public ::testing::Test {
 protected:
  CalibrationFiles() { fs::create_directories(dir_); }
  ~CalibrationFiles() override { fs::remove_all(dir_); }
  // The process id keeps the directories of concurrent test runs apart.
  fs::path dir_ = fs::temp_directory_path() / ("kelm-calib-files-" + std::to_string(::getpid()));
};

TEST_F(CalibrationFiles, OnlyReadableRegularFilesLoad) {
  const std::vector<std::uint8_t> raw = ramp(8, 4);
  write_file(dir_ / "ref.bmp", reference_bmp(raw, 8, 4));
  // Reads the file from disk and parses it; the last sample, row 3 column 7, is raw[31].
  const kelm::CalibrationLoad load = kelm::load_calibration_bmp((dir_ / "ref.bmp").c_str());
  ASSERT_TRUE(load.image) << load.error;
  EXPECT_EQ(load.image->row(3)[7], raw[31]);

  EXPECT_FALSE(kelm::load_calibration_bmp((dir_ / "missing.bmp").c_str()).image);
  EXPECT_FALSE(kelm::load_calibration_bmp(dir_.c_str()).image) << "a directory";
  // A FIFO with no writer would block a plain open forever.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The call has to return while the FIFO has no writer, and must give no image.
  EXPECT_FALSE(kelm::load_calibration_bmp((dir_ / "fifo").c_str()).image);
}

}  // namespace
