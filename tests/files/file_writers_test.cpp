/*
 * Tests the BMP and JPEG file writers against pictures built in memory. make_picture builds
 * bottom-up pixels with rows padded to 4 bytes and a matching info header, with a grey palette at
 * 8 bits. The BMP tests pass these to write_bmp_file, read the file back with slurp and compare it
 * byte for byte. The JPEG test passes the same pixels to write_jpeg_file, decodes the result with
 * libjpeg and checks the mean error. Each test works in a per-process temporary directory made in
 * SetUp and removed in TearDown, and the failure cases use a missing directory, an empty path and
 * /dev/full.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <jpeglib.h>

#include "bmp_file.h"
#include "jpeg_file.h"

namespace fs = std::filesystem;

namespace {

// stride is the byte length of one stored row, rounded up to a multiple of 4, and pixels holds
// stride * height bytes.
struct Picture {
  int width, height, bits, stride;
  std::vector<std::uint8_t> pixels;  // bottom-up
  std::vector<std::uint8_t> info;    // 40-byte header (+ palette at 8 bits)
};

// Writes v little-endian into four bytes.
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
// Reads little-endian; the top byte is widened to uint32 before shifting, so a byte of 128 or more
// cannot land in the sign bit of an int.
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// A picture whose top row is bright and whose bottom row is dark, so row order shows.
Picture make_picture(int width, int height, int bits) {
  // Stride example: width 1001 at 24 bits gives 3003 bytes, rounded to 3004; width 642 gives 1926,
  // rounded to 1928.
  Picture p{width, height, bits, ((width * bits / 8) + 3) / 4 * 4, {}, {}};
  p.pixels.assign(std::size_t(p.stride) * height, 0);
  for (int y = 0; y < height; ++y) {  // y from the top
    // Image row y from the top is stored at row height - 1 - y, so the buffer is bottom-up as a
    // DIB expects.
    std::uint8_t* row = p.pixels.data() + std::size_t(height - 1 - y) * p.stride;
    // The top row gets 255 and the bottom row 0; the divisor height - 1 means height must be at
    // least 2.
    std::uint8_t v = std::uint8_t(255 * (height - 1 - y) / (height - 1));
    for (int x = 0; x < width; ++x) {
      if (bits == 8) {
        row[x] = v;
      } else {
        // At x = width - 1 the blue ramp stays just below 255, e.g. 639 * 255 / 640 = 254.
        row[3 * x] = std::uint8_t(x * 255 / width);  // blue ramps left to right
        row[3 * x + 1] = v;
        // Red is held at 40 so each channel has a distinct value in the colour comparison.
        row[3 * x + 2] = 40;
      }
    }
  }
  // At 8 bits the info block also carries the palette, 40 + 1024 bytes, which is why the tests
  // expect the pixels at 14 + 1064 = 1078.
  p.info.assign(kelm::bmp_info_size(bits), 0);
  put32(p.info.data(), 40);
  put32(p.info.data() + 4, width);
  // A positive height marks the rows as bottom-up.
  put32(p.info.data() + 8, height);
  p.info[12] = 1;
  p.info[14] = std::uint8_t(bits);
  if (bits == 8) {
    // Colours used is 256, matching the palette written below.
    put32(p.info.data() + 32, 256);
    // Each palette entry is blue = green = red = i, with the fourth byte left at 0.
    for (int i = 0; i < 256; ++i) p.info[40 + 4 * i] = p.info[41 + 4 * i] = p.info[42 + 4 * i] = std::uint8_t(i);
  }
  return p;
}

// Reads the whole file; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<std::uint8_t> pixels;  // top-down, packed
};

// Returns a Decoded with zero sizes when the file cannot be opened; otherwise it decodes into
// packed rows, top row first.
Decoded decode_jpeg(const fs::path& path) {
  Decoded d;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return d;
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  d.width = int(cinfo.output_width);
  d.height = int(cinfo.output_height);
  d.components = cinfo.output_components;
  d.pixels.resize(std::size_t(d.width) * d.height * d.components);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Each scanline is written at output_scanline * width * components, so the rows come out
    // packed with no padding.
    JSAMPROW row = d.pixels.data() + std::size_t(cinfo.output_scanline) * d.width * d.components;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return d;
}

class FileWriters : public ::testing::Test {
 protected:
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directories.
  fs::path dir = fs::temp_directory_path() / ("kelm-files-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(FileWriters, BmpLayoutForBothDepths) {
  // offset is where the pixels must start and size is the expected length of the whole file.
  struct Case { int w, h, bits; std::uint32_t offset, size; };
  // Third case: stride 3004 times 3 rows is 9012, plus 54 gives 9066; second case: 1280 * 1024 =
  // 1310720 pixel bytes after a 1078-byte head.
  const Case cases[] = {
      {640, 480, 24, 54, 921654},               // 54 + 640*3*480
      {1280, 1024, 8, 1078, 1078 + 1310720},
      {1001, 3, 24, 54, 54 + 3004 * 3},         // rows padded to 4 bytes
  };
  for (const Case& c : cases) {
    Picture p = make_picture(c.w, c.h, c.bits);
    fs::path path = dir / "p.bmp";
    ASSERT_TRUE(kelm::write_bmp_file(path.c_str(), p.info.data(), p.info.size(), p.pixels.data(),
                                     p.pixels.size()));
    std::vector<std::uint8_t> file = slurp(path);
    ASSERT_EQ(file.size(), c.size) << c.w << "x" << c.h;
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(get32(file, 2), c.size);
    // Bytes 6 to 9 are the two reserved fields and must be zero.
    EXPECT_EQ(get32(file, 6), 0u);
    EXPECT_EQ(get32(file, 10), c.offset);
    // The info header, with its palette at 8 bits, is copied unchanged right after the 14-byte
    // file header.
    EXPECT_TRUE(std::equal(p.info.begin(), p.info.end(), file.begin() + 14));
    EXPECT_TRUE(std::equal(p.pixels.begin(), p.pixels.end(), file.begin() + c.offset));
  }
}

TEST_F(FileWriters, BmpThatCannotBeCreatedFails) {
  Picture p = make_picture(8, 2, 24);
  // The parent directory does not exist, so the file cannot be created.
  EXPECT_FALSE(kelm::write_bmp_file((dir / "missing" / "p.bmp").c_str(), p.info.data(),
                                    p.info.size(), p.pixels.data(), p.pixels.size()));
  EXPECT_FALSE(kelm::write_bmp_file("", p.info.data(), p.info.size(), p.pixels.data(), p.pixels.size()));
}

TEST_F(FileWriters, BmpOnFullDiskIsAFailure) {
  // /dev/full opens normally but every write fails for lack of space.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Picture p = make_picture(64, 64, 24);
  EXPECT_FALSE(kelm::write_bmp_file("/dev/full", p.info.data(), p.info.size(), p.pixels.data(),
                                    p.pixels.size()));
  // write_bmp_file is expected to clean up after a failed write; this checks that the device node
  // is still there afterwards.
  EXPECT_TRUE(fs::exists("/dev/full")) << "a failed write must remove only regular files";
}

TEST_F(FileWriters, JpegDecodesBackTopRowFirstCloseToThePicture) {
  for (int bits : {24, 8}) {
    for (int width : {640, 642}) {  // 642*3 is not a multiple of 4: stride padding matters
      Picture p = make_picture(width, 480, bits);
      fs::path path = dir / "p.jpg";
      ASSERT_EQ(kelm::write_jpeg_file(path.c_str(), p.pixels.data(), p.width, p.height, bits,
                                      p.stride, 95),
                kelm::JpegResult::Written);
      Decoded d = decode_jpeg(path);
      ASSERT_EQ(d.width, width);
      ASSERT_EQ(d.height, 480);
      // 24 bits must come back as 3 components and 8 bits as 1.
      ASSERT_EQ(d.components, bits == 24 ? 3 : 1);
      double error = 0;
      for (int y = 0; y < d.height; ++y) {
        // Decoded row y is compared with stored row height - 1 - y, so a writer that failed to
        // flip the bottom-up rows would show a large error.
        const std::uint8_t* src = p.pixels.data() + std::size_t(p.height - 1 - y) * p.stride;
        const std::uint8_t* out = d.pixels.data() + std::size_t(y) * d.width * d.components;
        for (int x = 0; x < d.width; ++x) {
          if (bits == 8) {
            error += std::abs(int(out[x]) - int(src[x]));
          } else {  // decoded RGB vs stored BGR
            // Channel c of the decoded RGB is compared with byte 2 - c of the stored BGR.
            for (int c = 0; c < 3; ++c) error += std::abs(int(out[3 * x + c]) - int(src[3 * x + 2 - c]));
          }
        }
      }
      // The mean absolute difference per sample must stay under 2 levels.
      EXPECT_LT(error / (double(d.width) * d.height * d.components), 2.0) << bits << " bits, width " << width;
    }
  }
}

TEST_F(FileWriters, JpegRefusesMissingPictureAndUnopenableFile) {
  Picture p = make_picture(16, 16, 24);
  // Null pixels and then a zero width must both be refused before any file is opened.
  EXPECT_EQ(kelm::write_jpeg_file((dir / "a.jpg").c_str(), nullptr, 16, 16, 24, p.stride, 75),
            kelm::JpegResult::NoPicture);
  EXPECT_EQ(kelm::write_jpeg_file((dir / "a.jpg").c_str(), p.pixels.data(), 0, 16, 24, p.stride, 75),
            kelm::JpegResult::NoPicture);
  // stderr is captured so the text of the open failure can be checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kelm::write_jpeg_file((dir / "missing" / "a.jpg").c_str(), p.pixels.data(), 16, 16, 24,
                                  p.stride, 75),
            kelm::JpegResult::CannotOpen);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("JpegFile :\nCan't open "), std::string::npos);
  if (fs::exists("/dev/full")) {
    // /dev/full opens, so the failure appears during encoding and not as CannotOpen.
    EXPECT_EQ(kelm::write_jpeg_file("/dev/full", p.pixels.data(), 16, 16, 24, p.stride, 75),
              kelm::JpegResult::EncoderError);
  }
}

}  // namespace
