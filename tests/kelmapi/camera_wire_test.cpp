// What the camera object puts on the wire for each export, read back from the simulator's
// recording of the command packets it received.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelmapi.h"
#include "sim_cam.h"

namespace {

using kelm::test::SimCam;
using Packet = std::vector<std::uint8_t>;

// Reads four bytes at a byte offset, least significant first. The caller must keep the offset
// inside the packet.
std::uint32_t u32(const Packet& p, std::size_t at) {
  return std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8 | std::uint32_t(p[at + 2]) << 16 |
         std::uint32_t(p[at + 3]) << 24;
}

class CameraWire : public ::testing::Test {
 protected:
  CameraWire() {
    sim_.export_device_dir();
    int32_t index = -1;
    EXPECT_EQ(KelmInitialize("Pelmar", &index, &info_, &h_), KELM_OK);
  }
  ~CameraWire() override { KelmUninitialize(&h_); }

  // Packets the camera received since the last call.
  std::vector<Packet> take_packets() {
    // The dump holds one packet per line as whitespace-separated hex bytes, or "(none)". Switching
    // recording on again right after reading starts a fresh recording, so the next call sees only
    // later packets.
    std::vector<Packet> out;
    const std::string dump = sim_.control("recorded 0");
    sim_.control("record 0 on");
    if (dump == "(none)") return out;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream bytes(line);
      Packet p;
      for (unsigned b; bytes >> std::hex >> b;) p.push_back(std::uint8_t(b));
      out.push_back(std::move(p));
    }
    return out;
  }
  Packet only_packet() {
    auto packets = take_packets();
    EXPECT_EQ(packets.size(), 1u);
    // With no packet this returns 64 zero bytes, so the checks that follow index in range and fail
    // on their values.
    return packets.empty() ? Packet(64) : packets.front();
  }

  SimCam sim_;
  std::vector<std::uint8_t> raw_ = std::vector<std::uint8_t>(640 * 480);
  CapInfo info_{raw_.data(), 480, 640, 0, 0, 100, {44, 44, 44}, 0};
  KelmHandle h_ = nullptr;
};

TEST_F(CameraWire, FetchSendsTheCallersRecordWithTheStoredOffsets) {
  ASSERT_EQ(KelmEnableColorOffset(h_, -5, 1, 300, 1), KELM_OK);
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  // Drops whatever was recorded so far, so the fetch below sends the only packet.
  take_packets();
  // The fields are the buffer, height 240, width 320, then 48, 24, exposure 100, three gains and
  // 0x41. Each one reappears below at its own packet offset.
  CapInfo c{raw_.data(), 240, 320, 48, 24, 100, {10, 20, 30}, 0x41};
  ASSERT_EQ(KelmGetRawFrame(h_, &c), KELM_OK);
  const Packet p = only_packet();
  ASSERT_EQ(p.size(), 64u);
  // The word at offset 4 is 1 for a frame fetch. The focus, light, register and bit commands below
  // carry 24, 25, 6 and 10 there.
  EXPECT_EQ(u32(p, 4), 1u);
  EXPECT_EQ(u32(p, 12), std::uint32_t(reinterpret_cast<std::uintptr_t>(raw_.data())));
  EXPECT_EQ(u32(p, 16), 240u);
  EXPECT_EQ(u32(p, 20), 320u);
  EXPECT_EQ(u32(p, 24), 48u);
  EXPECT_EQ(u32(p, 28), 24u);
  EXPECT_EQ(u32(p, 32), 120u) << "exposure plus 20";
  // Bytes 36 to 39 are the three gains and 0x41 as given. Bytes 40 to 43 come from the colour
  // offsets stored on the handle, not from the record.
  EXPECT_EQ(Packet(p.begin() + 36, p.begin() + 44), (Packet{10, 20, 30, 0x41, 0x02, 0x82, 0x00, 0x16}));
  EXPECT_EQ(c.Exposure, 100) << "the caller's record is not changed";

  // Enable other than exactly 1 clears the stored bit; the frame command still sets it on the wire.
  ASSERT_EQ(KelmEnableColorOffset(h_, 255, -1, 256, 2), KELM_OK);
  ASSERT_EQ(KelmGetRawFrame(h_, &c), KELM_OK);
  const Packet q = only_packet();
  EXPECT_EQ(Packet(q.begin() + 40, q.begin() + 44), (Packet{0x02, 0x7F, 0x80, 0x00}));
}

TEST_F(CameraWire, FocusAndLightAreClampedAndSentAsRegisterCommands) {
  struct Case {
    bool focus;
    int32_t argument;
    int32_t direction;
    std::uint32_t value;
    std::uint8_t byte36;
  };
  // Worked cases for focus: 0 goes out as 1, and 70000 or 256 as 255. Direction 0 gives 0x11,
  // while both 1 and 5 give 0x10. For light, 0x10005 goes out as 5 with its high bits dropped, 11
  // as 10, and every light packet has 237 in byte 36.
  const Case cases[] = {
      {true, 0, 1, 1, 0x10},        {true, 70000, 0, 255, 0x11}, {true, 37, 5, 37, 0x10},
      {true, 256, 0, 255, 0x11},    {false, 0x10005, 0, 5, 237}, {false, 11, 0, 10, 237},
      {false, 0, 0, 0, 237},
  };
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.focus ? "focus " : "light ") << c.argument);
    EXPECT_EQ(c.focus ? KelmAutoFocus(h_, c.argument, c.direction) : KelmLedControl(h_, c.argument), KELM_OK);
    const Packet p = only_packet();
    ASSERT_EQ(p.size(), 48u);
    EXPECT_EQ(u32(p, 4), c.focus ? 24u : 25u);
    EXPECT_EQ(u32(p, 8), c.value);
    EXPECT_EQ(p[36], c.byte36);
    // Byte 39 is 0xFF for focus and light, whereas the register write below carries 0x00 there.
    EXPECT_EQ(p[39], 0xFF);
  }
}

TEST_F(CameraWire, RegisterAndBitOperationsCarryTheCallersFields) {
  ASSERT_EQ(sim_.control("record 0 on"), "ok");
  std::uint16_t value = 0xBEEF;
  ASSERT_EQ(KelmRegOperation(h_, 0x170, &value, 7), KELM_OK);  // low byte 112, write
  Packet p = only_packet();
  EXPECT_EQ(u32(p, 4), 6u);
  EXPECT_EQ(u32(p, 8), 0xBEEFu);
  EXPECT_EQ(p[36], 112);
  EXPECT_EQ(p[39], 0x00);

  std::uint8_t result = 0xEE;
  // The 0xEE in result is overwritten with 0 from the device's answer. After the simulator's card
  // command, the same kind of call returns 0x83.
  ASSERT_EQ(KelmBitOperation(h_, 0x101, &result, 0x20A), KELM_OK);
  p = only_packet();
  EXPECT_EQ(u32(p, 4), 10u);
  EXPECT_EQ(u32(p, 8), 1u);
  EXPECT_EQ(p[36], 112) << "a bit operation leaves the register bytes";
  EXPECT_EQ(result, 0);
  ASSERT_EQ(sim_.control("card 0").rfind("ok", 0), 0u);
  ASSERT_EQ(KelmBitOperation(h_, 0, &result, 4), KELM_OK);
  EXPECT_EQ(result, 0x83);
}

}  // namespace
