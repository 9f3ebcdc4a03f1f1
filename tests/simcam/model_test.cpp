// The device model driven in-process: frame geometry, the exposure response, optics, registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <unistd.h>

#include "camera_protocol.h"
#include "device_model.h"
#include "frame_stats.h"
#include "wire_client.h"

namespace kelm::sim {
namespace {

using kelm::test::WireClient;
using simtest::channel_means;
using simtest::command;
using simtest::shoot;
// The full sensor size from the protocol, used for whole-frame requests and for indexing the full
// frame.
constexpr int kW = proto::kSensorWidth, kH = proto::kSensorHeight;

// Only the scene is set; every other model setting keeps its default, so each test changes just
// the fields it checks.
ModelConfig config(std::string scene = "chart") {
  ModelConfig c;
  c.scene = std::move(scene);
  return c;
}

// Below 0x8000 the reply's code is the byte count itself. From 0x8000 up, the low bits count
// 256-byte units. For example, 1000 x 41 = 41000 bytes needs 161 = 0xA1 units, so the code is
// 0x80A1 and 41216 bytes are sent. Full sensor: 0x3000 units * 256 = 3145728.
TEST(FrameLength, ReplyAnnouncesTheWindowAndOneTransferCarriesIt) {
  struct Case {
    std::uint32_t w, h;
    std::uint16_t code;
    std::size_t bytes;
  };
  const Case cases[] = {
      {32, 32, 0x0400, 1024},            // below 0x8000: plain byte count
      {181, 181, 32761, 32761},          // largest plain count
      {256, 128, 0x8080, 32768},         // 256-byte units from 0x8000 on
      {1000, 41, 0x80A1, 41216},         // rounded up to whole units, zero padded
      {2048, 1536, 0xB000, 3145728},     // full sensor
      {0, 100, 0, 0},                    // empty window: a zero-length transfer
  };
  DeviceModel m(config());
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.w) + "x" + ::testing::PrintToString(c.h));
    auto s = shoot(m, WireClient::request(c.w, c.h));
    ASSERT_EQ(s.reply.size(), proto::kFrameReplyLength);
    EXPECT_EQ(proto::get_u16(s.reply.data()), c.code);
    EXPECT_EQ(proto::decode_frame_length(c.code), c.bytes);
    ASSERT_EQ(s.data.size(), c.bytes);
    EXPECT_FALSE(s.overflow);
    std::size_t image = std::size_t(c.w) * c.h;
    // Every byte past the image must be zero padding. The min keeps the start inside the data for
    // the empty window, where both sizes are 0.
    EXPECT_TRUE(std::all_of(s.data.begin() + std::min(image, s.data.size()), s.data.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // After the one data transfer nothing more is queued, so a single bulk_in carries the whole
    // frame.
    EXPECT_FALSE(m.next_in_length()) << "exactly one data transfer";
  }
  // Both ways of announcing 1024 bytes.
  EXPECT_EQ(proto::decode_frame_length(0x8004), 1024u);
  EXPECT_EQ(proto::decode_frame_length(0x0400), 1024u);
}

// A 640 x 480 frame is 307200 bytes. Against a 1000-byte host buffer only the buffer's capacity
// arrives, and the model flags the transfer as overflowed.
TEST(FrameLength, SmallHostBufferGetsItsCapacityAndOverflow) {
  DeviceModel m(config());
  auto s = shoot(m, WireClient::request(640, 480), 1000);
  EXPECT_EQ(s.data.size(), 1000u);
  EXPECT_TRUE(s.overflow);
}

// Every window must equal the same region of the full frame. Odd offsets are rounded down to even
// ones (101, 33 becomes 100, 32), which keeps the Bayer phase of the window's first pixel.
TEST(Windowing, WindowShowsTheSensorRegionAtItsOffsets) {
  DeviceModel m(config());
  auto full = shoot(m, WireClient::request(kW, kH)).data;
  ASSERT_EQ(full.size(), std::size_t(kW) * kH);
  struct Case {
    std::uint32_t x, y, w, h, expect_x, expect_y;
  };
  const Case cases[] = {
      {600, 400, 320, 240, 600, 400},
      {0, 0, 64, 64, 0, 0},
      {1984, 1472, 64, 64, 1984, 1472},
      {101, 33, 100, 50, 100, 32},  // odd offsets: the window starts on a red pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.x) + "," + ::testing::PrintToString(c.y));
    auto win = shoot(m, WireClient::request(c.w, c.h, c.x, c.y)).data;
    ASSERT_EQ(win.size(), std::size_t(c.w) * c.h);
    int mismatches = 0;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        mismatches += win[y * c.w + x] != full[(c.expect_y + y) * kW + c.expect_x + x];
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(Windowing, PartsOffTheSensorAreBlackAndNothingReadsOutside) {
  DeviceModel m(config());
  auto full = shoot(m, WireClient::request(kW, kH)).data;

  // Runs past the bottom-right corner.
  auto edge = shoot(m, WireClient::request(100, 100, 2000, 1500)).data;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // Starting at (2000, 1500), only 2048 - 2000 = 48 columns and 1536 - 1500 = 36 rows lie on
      // the sensor; everything else must read as zero.
      std::uint8_t want = (x < 48 && y < 36) ? full[std::size_t(1500 + y) * kW + 2000 + x] : 0;
      ASSERT_EQ(edge[std::size_t(y) * 100 + x], want) << x << "," << y;
    }

  // Wider than the sensor, same pixel count.
  auto wide = shoot(m, WireClient::request(4096, 768)).data;
  ASSERT_EQ(wide.size(), 4096u * 768u);
  // Each 4096-wide row holds the sensor's 2048 pixels followed by 2048 black ones. The first row
  // is checked against the full frame's first row.
  EXPECT_EQ(std::count(wide.begin() + 2048, wide.begin() + 4096, 0), 2048);
  EXPECT_TRUE(std::equal(wide.begin(), wide.begin() + 2048, full.begin()));

  // Absurd sizes and offsets: capped at the largest length the reply can announce.
  auto huge = shoot(m, WireClient::request(100000, 100000));
  // The largest code, 0xFFFF, caps the transfer at kMaxAnnouncedLength however large the request
  // is.
  EXPECT_EQ(proto::get_u16(huge.reply.data()), 0xFFFF);
  EXPECT_EQ(huge.data.size(), proto::kMaxAnnouncedLength);
  // Offsets near the top of the 32-bit range must not wrap around onto the sensor; the whole
  // window stays black.
  auto away = shoot(m, WireClient::request(64, 64, 0xFFFFFFF0u, 0xFFFFFFF0u)).data;
  EXPECT_EQ(std::count(away.begin(), away.end(), 0), 64 * 64);
}

// Channel means of a centre window under a changed request.
std::array<double, 3> means_with(DeviceModel& m, const std::function<void(proto::WireRequest&)>& f) {
  // A 256 x 256 window at (896, 640) is centred on a 2048 x 1536 sensor, since 896 + 128 = 1024
  // and 640 + 128 = 768. The callback changes the default request before the shot.
  auto r = WireClient::request(256, 256, 896, 640);
  f(r);
  return channel_means(shoot(m, r).data, 256, 256);
}

TEST(Exposure, DefaultsGiveAMidLevelPicture) {
  for (const char* scene : {"chart", "grey"}) {
    DeviceModel m(config(scene));
    auto f = shoot(m, WireClient::request(kW, kH)).data;
    double mean = simtest::mean(f, f.size());
    EXPECT_GE(mean, 90) << scene;
    EXPECT_LE(mean, 120) << scene;
  }
}

// Each sweep changes one field of the default request. Channels flagged in moves must rise at
// every step, and the others must stay within 0.01. Comparison starts from the second step because
// last only holds -1 before it.
TEST(Exposure, EveryControlRaisesItsChannelsMonotonically) {
  struct Sweep {
    const char* name;
    std::vector<int> steps;
    std::function<void(proto::WireRequest&, int)> apply;
    std::array<bool, 3> moves;  // red, green, blue
  };
  const Sweep sweeps[] = {
      {"red gain", {1, 20, 44, 55, 63}, [](auto& r, int v) { r.gain[0] = std::uint8_t(v); },
       {true, false, false}},
      {"green gain", {1, 20, 44, 55, 63}, [](auto& r, int v) { r.gain[1] = std::uint8_t(v); },
       {false, true, false}},
      {"blue gain", {1, 20, 44, 55, 63}, [](auto& r, int v) { r.gain[2] = std::uint8_t(v); },
       {false, false, true}},
      {"exposure", {21, 40, 70, 100, 130}, [](auto& r, int v) { r.exposure = std::uint32_t(v); },
       {true, true, true}},
      {"sensitivity", {0x00, 0x02, 0x04}, [](auto& r, int v) { r.control = std::uint8_t(v); },
       {true, true, true}},
  };
  DeviceModel m(config("grey"));
  for (const Sweep& s : sweeps) {
    SCOPED_TRACE(s.name);
    std::array<double, 3> last{-1, -1, -1};
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      auto now = means_with(m, [&](auto& r) { s.apply(r, s.steps[i]); });
      if (i > 0) {
        for (int c = 0; c < 3; ++c) {
          if (s.moves[c])
            EXPECT_GT(now[c], last[c]) << "channel " << c << " step " << s.steps[i];
          else
            EXPECT_NEAR(now[c], last[c], 0.01) << "channel " << c;
        }
      }
      last = now;
    }
  }
}

TEST(Exposure, LedLevelBrightens) {
  DeviceModel m(config("grey"));
  double last = -1;
  for (int level : {0, 2, 5, 10}) {
    // The LED command's reply echoes the level it set. The green mean from the centre window must
    // then rise with each level.
    auto reply = command(m, proto::kCmdLight, std::uint32_t(level), proto::kLightRegister, 0xFF);
    EXPECT_EQ(proto::get_u16(&reply[proto::kOffReplyValue]), level);
    auto now = means_with(m, [](auto&) {})[1];
    EXPECT_GT(now, last) << "level " << level;
    last = now;
  }
  // Out-of-range levels stop at the top.
  command(m, proto::kCmdLight, 99, proto::kLightRegister, 0xFF);
  EXPECT_EQ(m.led_level(), 10);
}

TEST(Exposure, BrightTargetReachableAndSaturatesAt255) {
  DeviceModel m(config("grey"));
  double best = 0;
  // Exposure rises in steps of 10 until green reaches 180. The step that crosses the target must
  // not land above 200, so the response has no jump that skips the target range.
  for (std::uint32_t e = 70; e <= 200 && best < 180; e += 10)
    best = means_with(m, [&](auto& r) { r.exposure = e; })[1];
  EXPECT_GE(best, 180);
  EXPECT_LE(best, 200) << "the target is crossed on the way, not jumped over";
  // An exposure of 100000 saturates every channel at 255, and an exposure of 0 gives pure black in
  // all three.
  auto blown = means_with(m, [](auto& r) { r.exposure = 100000; });
  for (double v : blown) EXPECT_EQ(v, 255);
  auto dark = means_with(m, [](auto& r) { r.exposure = 0; });
  for (double v : dark) EXPECT_EQ(v, 0);
}

TEST(ColourOffsets, AddToTheirChannelOnlyWhenSwitchedOn) {
  DeviceModel m(config("grey"));
  auto base = means_with(m, [](auto&) {});
  auto set = [](auto& r) {
    r.colour_offset[0] = 0x14;  // +40
    r.colour_offset[2] = 0x8A;  // -20
  };
  auto on = means_with(m, set);
  EXPECT_NEAR(on[0] - base[0], 40, 1);
  EXPECT_NEAR(on[1], base[1], 0.01);
  EXPECT_NEAR(on[2] - base[2], -20, 1);
  auto off = means_with(m, [&](auto& r) {
    set(r);
    // With internal_user cleared, the same offsets must have no effect on any channel.
    r.internal_user = 0;
  });
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(off[c], base[c], 0.01);
}

TEST(LightSource, TintsShiftTheColourBalance) {
  DeviceModel m(config("grey"));
  auto ratio = [&](std::uint8_t control) {
    auto v = means_with(m, [&](auto& r) { r.control = control; });
    return v[2] / v[0];  // blue over red
  };
  // Blue over red is compared between control values: 0x20 must match no tint at all, and the
  // other two must move the ratio by more than 20% either way.
  double visible = ratio(0x20), none = ratio(0x00);
  EXPECT_NEAR(visible, none, 1e-9);
  EXPECT_GT(ratio(0x80), visible * 1.2);  // UV: bluer
  EXPECT_LT(ratio(0x40), visible / 1.2);  // IR: redder
}

TEST(Focus, SharpnessFallsWithDistanceFromTheInFocusPosition) {
  ModelConfig c = config();
  c.focus_at = 300;
  c.focus_start = 300;
  DeviceModel m(c);
  // Sharpness is measured on a 512 x 512 window at (768, 512).
  auto measure = [&] {
    auto f = shoot(m, WireClient::request(512, 512, 768, 512)).data;
    return simtest::sharpness(f, 512, 512);
  };
  // Large moves are split into commands of at most kMaxFocusSteps; the sign of the delta picks the
  // motor direction.
  auto move = [&](int delta) {
    for (int left = std::abs(delta); left > 0; left -= int(proto::kMaxFocusSteps))
      command(m, proto::kCmdFocus, std::uint32_t(std::min(left, int(proto::kMaxFocusSteps))),
              delta > 0 ? proto::kMotorForward : proto::kMotorBackward, 0xFF);
  };
  // The targets are at distances 0, 20, 60, 150, 300, 20, 60 and 200 from focus. Only the first
  // measurement at each distance is kept, so 280 and 240 add nothing. The map's ascending order
  // then requires strictly falling sharpness.
  std::map<int, double> by_distance;  // one side, then the other
  int pos = 300;
  for (int target : {300, 320, 360, 450, 600, 280, 240, 100}) {
    move(target - pos);
    pos = target;
    ASSERT_EQ(m.focus_position(), pos);
    double s = measure();
    int d = std::abs(pos - c.focus_at);
    if (by_distance.count(d) == 0) by_distance[d] = s;
  }
  double last = 1e300;
  for (auto [d, s] : by_distance) {
    EXPECT_LT(s, last) << "distance " << d;
    last = s;
  }
}

TEST(Focus, MotorStaysWithinItsTravel) {
  DeviceModel m(config());
  // Moving 50 steps backward from the start stops at position 0, which the reply reports. Five
  // forward moves of 255 steps must then stop exactly at kFocusMax.
  auto r = command(m, proto::kCmdFocus, 50, proto::kMotorBackward, 0xFF);
  EXPECT_EQ(proto::get_u16(&r[proto::kOffReplyValue]), 0);
  for (int i = 0; i < 5; ++i) command(m, proto::kCmdFocus, 255, proto::kMotorForward, 0xFF);
  EXPECT_EQ(m.focus_position(), kFocusMax);
  command(m, proto::kCmdFocus, 40, 0x12, 0xFF);  // not a motor code: no move
  EXPECT_EQ(m.focus_position(), kFocusMax);
}

TEST(Registers, WriteStoresAndEchoesAndTheWindowIsMirrored) {
  DeviceModel m(config());
  // A register write replies with result 0 and echoes the written value in the status field. The
  // read that follows, sent with value 0xFFFF, must return the stored 0x1234.
  auto w = command(m, proto::kCmdRegister, 0x1234, 5, proto::kDirectionWrite);
  ASSERT_EQ(w.size(), proto::kRegisterReplyLength);
  EXPECT_EQ(proto::get_u32(&w[proto::kOffReplyResult]), 0u);
  EXPECT_EQ(proto::get_u32(&w[proto::kOffReplyStatus]), 0x1234u);
  auto r = command(m, proto::kCmdRegister, 0xFFFF, 5, proto::kDirectionRead);
  EXPECT_EQ(proto::get_u16(&r[proto::kOffReplyValue]), 0x1234);

  // A frame request copies its window offsets and size into the window registers, where register
  // reads can find them.
  shoot(m, WireClient::request(640, 480, 10, 20));
  const std::pair<std::uint8_t, int> window[] = {
      {proto::kRegOffsetH, 10}, {proto::kRegOffsetV, 20}, {proto::kRegWidth, 640},
      {proto::kRegHeight, 480}};
  for (auto [reg, want] : window) {
    auto v = command(m, proto::kCmdRegister, 0, reg, proto::kDirectionRead);
    EXPECT_EQ(proto::get_u16(&v[proto::kOffReplyValue]), want) << int(reg);
  }
}

TEST(Commands, BitOperationsAndUnknownCodesGetA64ByteReply) {
  DeviceModel m(config());
  // The poll code and unknown codes both get a 64-byte all-zero reply.
  for (std::uint32_t code : {std::uint32_t(proto::kBitPoll), 99u, 0x12345u}) {
    auto r = command(m, code, 0, 0, 0);
    ASSERT_EQ(r.size(), proto::kBitReplyLength) << code;
    EXPECT_EQ(std::count(r.begin(), r.end(), 0), 64) << code;
  }
  // Short and malformed packets still get an answer.
  std::uint8_t junk[3] = {1, 2, 3};
  // Even a 3-byte packet is accepted and leaves a 64-byte reply queued.
  EXPECT_TRUE(m.bulk_out(junk, sizeof junk));
  EXPECT_EQ(m.next_in_length(), proto::kBitReplyLength);
}

TEST(Determinism, SameRequestSameFrameOnlyInDeterministicMode) {
  ModelConfig c = config();
  c.noise = true;
  c.deterministic = true;
  DeviceModel det(c);
  auto r = WireClient::request(640, 480, 512, 256);
  // In deterministic mode the same request gives identical frames, while a one-unit change in
  // exposure must change the frame. Without it, noise makes every frame differ, yet the means stay
  // within 0.5.
  auto a = shoot(det, r).data, b = shoot(det, r).data;
  EXPECT_EQ(a, b);
  r.exposure += 1;
  EXPECT_NE(shoot(det, r).data, a);

  c.deterministic = false;
  DeviceModel live(c);
  auto x = shoot(live, r).data, y = shoot(live, r).data;
  EXPECT_NE(x, y) << "temporal noise changes every frame";
  EXPECT_NEAR(simtest::mean(x, x.size()), simtest::mean(y, y.size()), 0.5);
}

TEST(HotPixels, StuckHighEvenInTheDarkAndFixedInPlace) {
  ModelConfig c = config();
  c.hot_pixels = 25;
  DeviceModel m(c);
  auto dark = WireClient::request(kW, kH);
  dark.exposure = 0;
  // With exposure 0, every pixel is 0 except the hot ones at 255. Of the 25 hot pixels, two may
  // fall on one spot, hence the lower bound of 23. Both frames must be identical, so the hot
  // pixels stay in place.
  auto a = shoot(m, dark).data, b = shoot(m, dark).data;
  auto hot = std::count(a.begin(), a.end(), 255);
  EXPECT_GE(hot, 23);  // two may coincide
  EXPECT_LE(hot, 25);
  EXPECT_EQ(std::count(a.begin(), a.end(), 0), std::ptrdiff_t(a.size()) - hot);
  EXPECT_EQ(a, b);
}

TEST(Vignetting, CornersDarkerThanTheCentre) {
  auto ratio = [](bool vignetting) {
    ModelConfig c = config("grey");
    c.vignetting = vignetting;
    DeviceModel m(c);
    auto f = shoot(m, WireClient::request(kW, kH)).data;
    // The top-left 64 x 64 block is compared with a 64 x 64 block centred on the sensor.
    double corner = 0, centre = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        corner += f[std::size_t(y) * kW + x];
        centre += f[std::size_t(kH / 2 - 32 + y) * kW + kW / 2 - 32 + x];
      }
    return corner / centre;
  };
  EXPECT_LT(ratio(true), 0.7);
  EXPECT_NEAR(ratio(false), 1.0, 0.05);
}

// A 2048 x 1536 scene, dark grey with a white 128 x 128 square in the middle.
struct SquareScene {
  // The directory name carries the process id, so concurrent test runs don't share scene files.
  // The destructor removes the directory again.
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kelm-scene-" + std::to_string(::getpid()));
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(std::size_t(kW) * kH * 3, 64);
  SquareScene() {
    std::filesystem::create_directories(dir);
    // Rows 704 to 831 and columns 960 to 1087 form a 128 x 128 square centred on the 2048 x 1536
    // image.
    for (int y = 704; y < 832; ++y)
      for (int x = 960; x < 1088; ++x)
        for (int c = 0; c < 3; ++c) rgb[(std::size_t(y) * kW + x) * 3 + c] = 255;
  }
  ~SquareScene() { std::filesystem::remove_all(dir); }
  std::string ppm() const {
    auto p = dir / "scene.ppm";
    std::ofstream f(p, std::ios::binary);
    f << "P6\n" << kW << " " << kH << "\n255\n";
    f.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
    return p.string();
  }
  std::string pgm() const {
    auto p = dir / "scene.pgm";
    std::ofstream f(p, std::ios::binary);
    f << "P5\n" << kW << " " << kH << "\n255\n";
    // The PGM keeps only the first byte of each pixel; since the scene is grey everywhere, that
    // byte is the whole pixel.
    for (std::size_t i = 0; i < rgb.size(); i += 3) f.put(char(rgb[i]));
    return p.string();
  }
  std::string bmp() const {
    auto p = dir / "scene.bmp";
    std::ofstream f(p, std::ios::binary);
    // The 54-byte BMP header is set field by field: the file size, the pixel data offset (54), the
    // 40-byte info header, width, a positive height, one plane and 24 bits per pixel. Rows of 2048
    // * 3 bytes are already a multiple of 4, so no row padding is written.
    std::uint8_t h[54] = {'B', 'M'};
    proto::put_u32(h + 2, std::uint32_t(54 + rgb.size()));
    proto::put_u32(h + 10, 54);
    proto::put_u32(h + 14, 40);
    proto::put_u32(h + 18, kW);
    proto::put_u32(h + 22, kH);  // bottom-up
    proto::put_u16(h + 26, 1);
    proto::put_u16(h + 28, 24);
    f.write(reinterpret_cast<const char*>(h), sizeof h);
    // The positive height means rows are stored bottom-up, so the last picture row is written
    // first and each pixel's bytes go in blue, green, red order.
    for (int y = kH - 1; y >= 0; --y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* px = &rgb[(std::size_t(y) * kW + x) * 3];
        const char bgr[3] = {char(px[2]), char(px[1]), char(px[0])};
        f.write(bgr, 3);
      }
    return p.string();
  }
};

// Length of the bright run along the middle row of a frame.
int bright_run(const std::vector<std::uint8_t>& f, int width, int height) {
  // Counts pixels brighter than 150 along the middle row, the same row that crosses the square.
  const std::uint8_t* row = &f[std::size_t(height / 2) * width];
  return int(std::count_if(row, row + width, [](std::uint8_t v) { return v > 150; }));
}

TEST(Optics, LensMagnifiesAndReducedReadoutsWidenTheView) {
  SquareScene scene;
  DeviceModel m(config(scene.ppm()));
  struct Case {
    const char* name;
    std::uint8_t control;
    int w, h, run;
  };
  // The lens doubles the square's 128-pixel run to 256. Both reduced readouts halve it to 64 on a
  // half-size frame.
  const Case cases[] = {{"normal", 0x00, kW, kH, 128},
                        {"lens", proto::kControlLens, kW, kH, 256},
                        {"binning", proto::kControlScale1, kW / 2, kH / 2, 64},
                        {"skipping", proto::kControlScale2, kW / 2, kH / 2, 64}};
  for (const Case& c : cases) {
    auto r = WireClient::request(std::uint32_t(c.w), std::uint32_t(c.h));
    r.control = c.control;
    EXPECT_EQ(bright_run(shoot(m, r).data, c.w, c.h), c.run) << c.name;
  }
}

TEST(SceneFiles, PpmPgmAndBmpLoadAlikeAndBadFilesAreRefused) {
  SquareScene scene;
  auto frame_of = [](const std::string& file) {
    DeviceModel m(config(file));
    return shoot(m, WireClient::request(kW, kH)).data;
  };
  auto ppm = frame_of(scene.ppm());
  EXPECT_EQ(frame_of(scene.bmp()), ppm);
  EXPECT_EQ(frame_of(scene.pgm()), ppm) << "a grey scene looks the same in grey";
  // A missing file and a BMP with a bad body must both make the constructor throw.
  EXPECT_THROW(DeviceModel(config((scene.dir / "missing.ppm").string())), std::runtime_error);
  std::ofstream(scene.dir / "bad.bmp") << "BMnot really";
  EXPECT_THROW(DeviceModel(config((scene.dir / "bad.bmp").string())), std::runtime_error);
}

TEST(Descriptors, LanguagesThenTheSerialInUtf16) {
  ModelConfig c = config();
  c.index = 7;
  DeviceModel m(c);
  // Index 0 lists the supported languages: length 4, type 3, then 0x0409 low byte first.
  EXPECT_EQ(m.string_descriptor(0, 0), (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
  auto s = m.string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs);
  std::vector<std::uint8_t> want{20, 3};
  // The serial is UTF-16LE, two bytes per character, after a two-byte head: 2 + 9 * 2 = 20.
  for (char ch : std::string("KELMSIM-7")) want.insert(want.end(), {std::uint8_t(ch), 0});
  EXPECT_EQ(s, want);
  EXPECT_TRUE(m.string_descriptor(9, proto::kLanguageEnUs).empty());

  // A 200-character serial is cut to 126 characters, 2 + 126 * 2 = 254 bytes, and the length byte
  // still equals the size.
  c.serial = std::string(200, 'X');  // longer than a descriptor can hold
  DeviceModel long_serial(c);
  auto d = long_serial.string_descriptor(proto::kSerialDescriptorIndex, proto::kLanguageEnUs);
  EXPECT_EQ(d.size(), d[0]);
  EXPECT_EQ(d.size(), 254u);
}

}  // namespace
}  // namespace kelm::sim
