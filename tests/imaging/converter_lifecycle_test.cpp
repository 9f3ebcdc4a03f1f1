// Setup, reformat, release and the hooks: the states a converter passes through and what each
// call reports in them.
#include <gtest/gtest.h>

#include <vector>

#include "frame_converter.h"

namespace kelm {
namespace {

const GammaTable kGamma = build_gamma_table(1.0f);

// Each case sets up a 1001x600 frame, whose odd width needs row padding: at 8 bits 1001 bytes
// round up to a stride of 1004, and at 24 bits 3003 bytes round up to 3004. Only the 8-bit header
// reports 256 palette entries.
TEST(FrameConverterSetup, FillsHeaderAndGreyPalette) {
  struct Case {
    int bits;
    std::uint32_t clr_used;
    std::size_t stride;
  };
  for (const Case c : {Case{8, 256, 1004}, Case{24, 0, 3004}}) {
    SCOPED_TRACE(c.bits);
    FrameConverter conv(1);
    ASSERT_EQ(conv.setup(1001, 600, c.bits), kConverterOk);
    const BitmapInfo* info = conv.bitmap_info();
    ASSERT_NE(info, nullptr);
    ASSERT_NE(conv.picture(), nullptr);
    const BitmapInfoHeader& h = info->header;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 1001);
    EXPECT_EQ(h.biHeight, 600);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, c.bits);
    EXPECT_EQ(h.biCompression, 0u);
    // setup leaves biSizeImage at 0, while reformat fills it in (see the reformat test).
    EXPECT_EQ(h.biSizeImage, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, c.clr_used);
    EXPECT_EQ(h.biClrImportant, 0u);
    // The palette is a grey ramp at both depths, including 24 bits, and rgbReserved carries the
    // index too.
    for (int i = 0; i < 256; ++i) {
      const RgbQuad q = info->palette[i];
      ASSERT_TRUE(q.rgbBlue == i && q.rgbGreen == i && q.rgbRed == i && q.rgbReserved == i) << i;
    }
    EXPECT_EQ(conv.stride(), c.stride);
    EXPECT_EQ(conv.image_size(), c.stride * 600);
  }
}

TEST(FrameConverterSetup, SecondSetupIsRefusedAndChangesNothing) {
  FrameConverter conv(1);
  ASSERT_EQ(conv.setup(800, 600, 24), kConverterOk);
  const std::uint8_t* buffer = conv.picture();
  // Only release makes a second setup possible. Here the refused call keeps the first buffer,
  // header, width and depth.
  EXPECT_EQ(conv.setup(640, 480, 8), kConverterExists);
  EXPECT_EQ(conv.picture(), buffer);
  EXPECT_EQ(conv.bitmap_info()->header.biWidth, 800);
  EXPECT_EQ(conv.width(), 800);
  EXPECT_EQ(conv.bit_count(), 24);
}

TEST(FrameConverterSetup, SupportedSizes) {
  struct Case {
    long long w, h;
    int bits;
    bool ok;
  };
  // Widths and heights below 2 are refused, as are depths other than 8 and 24. The 3072x3072 case
  // at 24 bits (3072 * 3072 * 3 bytes) is the largest that passes.
  const Case cases[] = {
      {2048, 1536, 24, true}, {800, 600, 8, true},  {2, 2, 24, true},      {1001, 7, 24, true},
      {3072, 3072, 24, true},  // exactly the buffer
      {3072, 3073, 24, false}, {3073, 3072, 24, false},
      {4096, 4096, 8, false},  // the 8-bit picture fits, but a demosaic works at 24 bits first
      {1, 600, 24, false},     {800, 1, 24, false}, {0, 0, 8, false},   {-800, 600, 24, false},
      {800, 600, 16, false},   {800, 600, 32, false}, {1LL << 40, 2, 8, false}, {2, 1LL << 40, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.bits);
    EXPECT_EQ(FrameConverter::supported_size(c.w, c.h, c.bits), c.ok);
    // Sizes above 2^20 are checked only through supported_size, because setup takes int and the
    // value would not survive the cast.
    if (c.w > 1 << 20 || c.h > 1 << 20) continue;
    FrameConverter conv(1);
    EXPECT_EQ(conv.setup(static_cast<int>(c.w), static_cast<int>(c.h), c.bits),
              c.ok ? kConverterOk : kConverterBadSize);
    // A refused setup leaves no picture buffer behind.
    EXPECT_EQ(conv.picture() != nullptr, c.ok);
  }
}

TEST(FrameConverterReformat, RewritesHeaderKeepsBufferAndPalette) {
  FrameConverter conv(1);
  ASSERT_EQ(conv.setup(800, 600, 24), kConverterOk);
  const std::uint8_t* buffer = conv.picture();
  // The 8-bit frame of 1004 * 300 bytes fits in the 800x600x24 buffer, so reformat reuses it. It
  // also fills in biSizeImage and the palette counts and keeps the grey palette.
  ASSERT_EQ(conv.reformat(1001, 300, 8), kConverterOk);
  const BitmapInfoHeader& h = conv.bitmap_info()->header;
  EXPECT_EQ(h.biWidth, 1001);
  EXPECT_EQ(h.biHeight, 300);
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biSizeImage, 1004u * 300);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biClrImportant, 256u);
  EXPECT_EQ(conv.bitmap_info()->palette[77].rgbRed, 77);
  EXPECT_EQ(conv.picture(), buffer);

  ASSERT_EQ(conv.reformat(1001, 300, 24), kConverterOk);
  // h refers into the live header, so it shows the second reformat.
  EXPECT_EQ(h.biSizeImage, 3004u * 300);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biClrImportant, 0u);

  std::vector<std::uint8_t> raw(1001 * 300, 9);
  // convert returns the picture size, stride times height: 3004 * 300 = 901200 bytes.
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), 3004 * 300);
}

TEST(FrameConverterReformat, RefusedSizeStopsConversionUntilAGoodOne) {
  FrameConverter conv(1);
  ASSERT_EQ(conv.setup(64, 48, 24), kConverterOk);
  std::vector<std::uint8_t> raw(4000 * 4000, 1);
  // After a refused reformat, convert returns -1 and draw returns 0 until a later reformat
  // succeeds. The raw buffer is large enough for either size.
  EXPECT_EQ(conv.reformat(4000, 4000, 24), kConverterBadSize);
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), -1);
  EXPECT_EQ(conv.draw(), 0);
  ASSERT_EQ(conv.reformat(64, 48, 24), kConverterOk);
  // 64 * 3 = 192 is already a multiple of 4, so the result is 9216 with no padding.
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), 64 * 3 * 48);
}

TEST(FrameConverterState, CallsBeforeSetupAndAfterRelease) {
  FrameConverter conv(2);
  std::vector<std::uint8_t> raw(64 * 48, 1);
  // With no buffer yet, reformat reports out of memory. Convert and draw fail even when a draw
  // hook is set.
  EXPECT_EQ(conv.reformat(64, 48, 24), kConverterOutOfMemory);
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), -1);
  conv.set_draw_hook([](const Picture&) {});
  EXPECT_EQ(conv.draw(), 0);

  ASSERT_EQ(conv.setup(64, 48, 24), kConverterOk);
  // draw returns 1 once a picture exists and a hook is set, even before any convert.
  EXPECT_EQ(conv.draw(), 1);
  conv.release();
  EXPECT_EQ(conv.picture(), nullptr);
  EXPECT_EQ(conv.bitmap_info(), nullptr);
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), -1);
  EXPECT_EQ(conv.draw(), 0);
  // After release, setup is accepted again, unlike a second setup on a live converter.
  EXPECT_EQ(conv.setup(32, 16, 8), kConverterOk);
  // The length passed equals the new 32x16 frame, so the larger vector is accepted. At 8 bits the
  // stride is 32, giving 512 bytes.
  EXPECT_EQ(conv.convert(raw.data(), 32 * 16, ConversionOptions{}, kGamma), 32 * 16);
}

TEST(FrameConverterState, MissingOrShortRawFrameIsRefused) {
  FrameConverter conv(1);
  ASSERT_EQ(conv.setup(64, 48, 24), kConverterOk);
  std::vector<std::uint8_t> raw(64 * 48 - 1, 1);
  // A null frame or one that is one byte short returns -1.
  EXPECT_EQ(conv.convert(nullptr, 64 * 48, ConversionOptions{}, kGamma), -1);
  EXPECT_EQ(conv.convert(raw.data(), raw.size(), ConversionOptions{}, kGamma), -1);
}

TEST(FrameConverterHooks, DrawAndAfterConvertSeeTheFinishedPicture) {
  FrameConverter conv(2);
  ASSERT_EQ(conv.setup(100, 50, 8), kConverterOk);
  int converted = 0, drawn = 0;
  // The hook runs inside convert: converted is already 1 when convert returns. It sees the
  // converter's own buffer and header. At 8 bits, 100 is already a multiple of 4, so the stride is
  // 100.
  conv.set_after_convert_hook([&](const Picture& p) {
    ++converted;
    EXPECT_EQ(p.pixels, conv.picture());
    EXPECT_EQ(p.bytes, 100u * 50);
    EXPECT_EQ(&p.info, conv.bitmap_info());
    EXPECT_EQ(p.bit_count, 8);
    EXPECT_EQ(p.stride, 100u);
    EXPECT_EQ(p.pixels[0], 33);  // finished: grey of a uniform frame
  });
  conv.set_draw_hook([&](const Picture& p) {
    ++drawn;
    EXPECT_EQ(p.width, 100);
    EXPECT_EQ(p.height, 50);
  });
  std::vector<std::uint8_t> raw(100 * 50, 33);
  ConversionOptions o;
  o.bBW = 1;
  // The result is 100 * 50 = 5000 bytes.
  ASSERT_EQ(conv.convert(raw.data(), raw.size(), o, kGamma), 5000);
  EXPECT_EQ(converted, 1);
  EXPECT_EQ(conv.draw(), 1);
  EXPECT_EQ(drawn, 1);
}

}  // namespace
}  // namespace kelm
