// Recording real converted pictures: the file a player opens holds one uncompressed stream of the
// picture's size and depth, one key-frame packet per appended picture, and shows each picture as
// the view does.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "avi_file_reader.h"
#include "avi_recorder.h"
#include "avi_test_support.h"
#include "frame_converter.h"

namespace kelm {
namespace {

using test::ScratchDir;

std::vector<std::uint8_t> raw_frame(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      raw[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>((x * 5 + y * 3) + rng() % 32);
  return raw;
}

// The converter's after-convert hook feeds the recorder, as in the view; each picture is kept to
// compare with the file.
TEST(AviRecording, StoresEveryConvertedPictureAsThePlayerShowsIt) {
  struct Case {
    bool grey;
    int bits;
    const char* pixel_format;
  };
  // 70 pixels: rows need padding at both depths (210 -> 212 and 70 -> 72 bytes).
  constexpr int kW = 70, kH = 50, kFrames = 6;
  for (const Case c : {Case{false, 24, "bgr24"}, Case{true, 8, "pal8"}}) {
    SCOPED_TRACE(c.bits);
    ScratchDir dir;
    const auto file = dir.file("clip.avi");
    ConversionOptions opts;
    opts.bBW = c.grey ? 1 : 0;
    FrameConverter conv(1);
    ASSERT_EQ(conv.setup(kW, kH, picture_bit_count(opts)), kConverterOk);
    AviRecorder recorder;
    std::vector<std::vector<std::uint8_t>> pictures;
    conv.set_after_convert_hook([&](const Picture& p) {
      if (recorder.append(p)) pictures.emplace_back(p.pixels, p.pixels + p.bytes);
    });
    ASSERT_EQ(recorder.start(file, conv.width(), conv.height(), conv.bit_count()), AviResult::Ok);
    EXPECT_TRUE(recorder.recording());
    const GammaTable gamma = build_gamma_table(1.0f);
    for (int i = 0; i < kFrames; ++i) {
      const auto raw = raw_frame(kW, kH, static_cast<unsigned>(i));
      ASSERT_GT(conv.convert(raw.data(), raw.size(), opts, gamma), 0);
    }
    EXPECT_EQ(recorder.stop(), AviResult::Ok);
    EXPECT_FALSE(recorder.recording());
    ASSERT_EQ(pictures.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ(recorder.frames_appended(), static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(recorder.frames_written(), static_cast<std::uint64_t>(kFrames));
    EXPECT_EQ(recorder.bytes_written(), std::filesystem::file_size(file));

    const test::AviStreamFacts f = test::read_stream_facts(file);
    EXPECT_EQ(f.streams, 1);
    EXPECT_TRUE(f.video);
    EXPECT_TRUE(f.rawvideo);
    EXPECT_EQ(f.codec_tag, 0u);
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height, kH);
    EXPECT_EQ(f.pixel_format, c.pixel_format);
    EXPECT_EQ(f.bits_per_coded_sample, c.bits);
    // The pictures came in a burst, far faster than the nominal 15 a second: the file says so.
    ASSERT_GT(f.time_base_num, 0);
    EXPECT_GT(double(f.time_base_den) / f.time_base_num, 15.0);
    EXPECT_EQ(f.packets, kFrames);
    EXPECT_EQ(f.key_packets, kFrames);
    const std::size_t stride = dib_stride(kW, c.bits);
    for (int i = 0; i < static_cast<int>(f.packet_sizes.size()); ++i) {
      EXPECT_EQ(f.packet_sizes[i], static_cast<int>(stride * kH));
      EXPECT_EQ(f.pts[i], i);
    }
    EXPECT_EQ(test::read_packets(file), pictures) << "packets are the pictures byte for byte";

    // A player shows the DIB's last stored row at the top: shown row y is stored row H-1-y.
    test::ShownFrame shown;
    ASSERT_TRUE(test::decode_frame(file, 3, shown));
    EXPECT_EQ(shown.pixel_format, c.pixel_format);
    ASSERT_EQ(shown.width, kW);
    ASSERT_EQ(shown.height, kH);
    const std::size_t row_bytes = static_cast<std::size_t>(kW) * c.bits / 8;
    for (int y = 0; y < kH; ++y) {
      const std::uint8_t* stored = pictures[3].data() + (kH - 1 - y) * stride;
      ASSERT_EQ(shown.rows[y], std::vector<std::uint8_t>(stored, stored + row_bytes)) << "shown row " << y;
    }
    if (c.bits == 8) {
      ASSERT_EQ(shown.palette.size(), 256u);
      for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(shown.palette[i] & 0xFFFFFFu, i << 16 | i << 8 | i) << "palette entry " << i;
    }
  }
}

// One stream holds one format: a picture of another size or depth ends the file cleanly there,
// and stop reports the pictures the file could not take.
TEST(AviRecording, FormatChangeEndsTheFileAtTheChange) {
  struct Case {
    const char* what;
    int width, height, bits;
  };
  const Case cases[] = {{"narrower", 32, 48, 24}, {"taller", 64, 60, 24}, {"grey", 64, 48, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto file = dir.file("change.avi");
    AviRecorder recorder;
    ASSERT_EQ(recorder.start(file, 64, 48, 24), AviResult::Ok);
    test::TestPicture before(64, 48, 24), after(c.width, c.height, c.bits);
    for (std::uint32_t i = 0; i < 3; ++i) {
      before.paint(i);
      ASSERT_TRUE(recorder.append(before.picture()));
    }
    after.paint(3);
    EXPECT_FALSE(recorder.append(after.picture()));
    EXPECT_FALSE(recorder.recording());
    before.paint(4);
    EXPECT_FALSE(recorder.append(before.picture())) << "refused until started again";
    EXPECT_EQ(recorder.stop(), AviResult::FileError) << "the pictures after the change are not in the file";
    EXPECT_EQ(recorder.frames_appended(), 3u);

    const test::AviStreamFacts f = test::read_stream_facts(file);
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 48);
    EXPECT_EQ(f.pixel_format, "bgr24");
    EXPECT_EQ(f.packets, 3);
    EXPECT_EQ(test::ffprobe_packet_count(file), 3);

    // Starting again records the new format into a new file.
    const auto second = dir.file("second.avi");
    ASSERT_EQ(recorder.start(second, c.width, c.height, c.bits), AviResult::Ok);
    EXPECT_TRUE(recorder.append(after.picture()));
    EXPECT_EQ(recorder.stop(), AviResult::Ok);
    const test::AviStreamFacts g = test::read_stream_facts(second);
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
    EXPECT_EQ(g.bits_per_coded_sample, c.bits);
    EXPECT_EQ(g.packets, 1);
  }
}

}  // namespace
}  // namespace kelm
