// The camera protocol as DeviceSession speaks it, checked on the device side: packet bytes,
// reply decoding, device failures, reopening. Instantiate with
//   INSTANTIATE_TEST_SUITE_P(Name, TransportSuite, ::testing::Values(RigParam{...}));
// in one translation unit per rig.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_session.h"
#include "transport_rig.h"

namespace kelm::test {

class TransportSuite : public ::testing::TestWithParam<RigParam> {
 protected:
  static constexpr std::size_t kGuard = 4096;
  static constexpr std::uint8_t kGuardByte = 0xA5;

  // Each test builds its own rig through the parameter's factory, so the cameras one test opens,
  // faults or unplugs are not the ones the next test sees.
  void SetUp() override { rig_ = GetParam().make(); }

  // A destination of w x h bytes followed by guard bytes that must stay untouched.
  struct Frame {
    std::vector<std::uint8_t> memory;
    FrameRequest request;
    // The usable part is exactly w x h bytes, as sized in frame(); everything after it is the
    // kGuard-byte tail.
    std::size_t capacity() const { return memory.size() - kGuard; }
    bool guard_intact() const {
      // Checks every byte past capacity(), so a transfer that runs even one byte over the
      // announced frame fails the check.
      for (std::size_t i = capacity(); i < memory.size(); ++i)
        if (memory[i] != kGuardByte) return false;
      return true;
    }
  };

  static std::unique_ptr<Frame> frame(int w, int h) {
    auto f = std::make_unique<Frame>();
    f->memory.assign(std::size_t(w) * std::size_t(h) + kGuard, kGuardByte);
    // The order of these fields shows in the frame packet: the buffer address lands at byte 12, h
    // at 16, w at 20, then 16, 8 and 120 at 24, 28 and 32, and the three bytes plus 0x19 at bytes
    // 36 to 39.
    f->request.info = CapInfo{f->memory.data(), h, w, 16, 8, 120, {1, 2, 3}, 0x19};
    f->request.Offset[0] = 0x82;
    f->request.Offset[2] = 0x16;
    return f;
  }

  static void put32(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  }

  std::vector<std::uint8_t> last_packet(int camera) {
    auto packets = rig_->recorded(camera);
    // Returns an empty packet when nothing was recorded, so a packet comparison fails instead of
    // reading past the end.
    return packets.empty() ? std::vector<std::uint8_t>{} : packets.back();
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void; a failed open still hands back the session, and the test goes on with it.
  std::unique_ptr<DeviceSession> opened(int expected_index) {
    auto t = rig_->make_transport();
    int index = -1;
    EXPECT_EQ(t->open(&index), KELM_OK);
    EXPECT_EQ(index, expected_index);
    return t;
  }

  std::unique_ptr<TransportRig> rig_;
};

TEST_P(TransportSuite, OpensFreeCamerasInIndexOrderAndReadsTheSerial) {
  auto first = opened(0);
  char serial[40];
  first->serial_text(serial);
  EXPECT_EQ(serial, rig_->serial(0));
  // device_count() is 1 while this session holds a camera, and it drops to 0 after close(), as
  // checked further down.
  EXPECT_EQ(first->device_count(), 1);
  int index = -1;
  EXPECT_EQ(first->open(&index), KELM_ERR_ALREADY_OPEN);

  auto second = opened(1);  // index 0 is held
  second->serial_text(serial);
  EXPECT_EQ(serial, rig_->serial(1));
  auto third = rig_->make_transport();
  // Both cameras are held by now, so a third session finds none; once the first closes, index 0
  // becomes free again.
  EXPECT_EQ(third->open(&index), KELM_ERR_NO_DEVICE);

  first->close();
  EXPECT_EQ(first->device_count(), 0);
  EXPECT_EQ(third->open(&index), KELM_OK);
  EXPECT_EQ(index, 0);
}

TEST_P(TransportSuite, FramePacketCarriesTheRequestAndTheDataFillsTheBuffer) {
  auto t = opened(0);
  auto f = frame(320, 240);
  rig_->record(0, true);
  ASSERT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
  EXPECT_EQ(f->request.InternalUser, 0x02) << "the frame command sets bit 1 in the request itself";

  std::vector<std::uint8_t> want(64, 0);
  want[0] = 44;
  want[2] = 0x0E;
  put32(want, 4, 1);
  // Only the low 32 bits of the buffer address are expected in the packet, so the cast keeps the
  // comparison valid on 64-bit hosts.
  put32(want, 12, std::uint32_t(reinterpret_cast<std::uintptr_t>(f->memory.data())));
  put32(want, 16, 240);
  put32(want, 20, 320);
  put32(want, 24, 16);
  put32(want, 28, 8);
  put32(want, 32, 120);
  want[36] = 1, want[37] = 2, want[38] = 3, want[39] = 0x19;
  // Byte 40 is the InternalUser value that frame_command has just set in the request.
  want[40] = 0x02;
  // Bytes 41 to 43 copy Offset[0..2]; Offset[1] was never set, so byte 42 stays 0.
  want[41] = 0x82, want[42] = 0x00, want[43] = 0x16;
  EXPECT_EQ(last_packet(0), want);

  EXPECT_TRUE(f->guard_intact());
  std::size_t distinct = 0;
  std::vector<bool> seen(256);
  // Counts distinct byte values in the filled part. A constant or short repeating fill would give
  // at most a handful, well under 17.
  for (std::size_t i = 0; i < f->capacity(); ++i)
    if (!seen[f->memory[i]]) seen[f->memory[i]] = true, ++distinct;
  EXPECT_GT(distinct, 16u) << "the buffer holds a picture, not a fill pattern";
}

TEST_P(TransportSuite, RegisterStyleCommandsKeepTheLastFrameRequest) {
  auto t = opened(0);
  auto f = frame(320, 240);
  rig_->record(0, true);
  ASSERT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
  const std::vector<std::uint8_t> frame_packet = last_packet(0);
  ASSERT_EQ(frame_packet.size(), 64u);

  // Register-style packets are 48 bytes, not 64. They are the first 48 bytes of the last frame
  // packet, with only the code, the value and bytes 36 and 39 replaced.
  auto expect_packet = [&](std::uint32_t code, std::uint32_t value, std::uint8_t b36, std::uint8_t b39) {
    std::vector<std::uint8_t> want(frame_packet.begin(), frame_packet.begin() + 48);
    put32(want, 4, code);
    put32(want, 8, value);
    want[36] = b36;
    want[39] = b39;
    EXPECT_EQ(last_packet(0), want) << "command " << code;
  };

  std::uint16_t value = 0x1234;
  ASSERT_EQ(t->register_command(6, 112, &value, false), KELM_OK);
  // A read sends 0xFF in byte 39 and a write sends 0x00. Byte 36 carries the register number.
  expect_packet(6, 0x1234, 112, 0xFF);
  EXPECT_EQ(value, 16) << "a read returns the register (the frame's OffsetH)";

  value = 0x0100;
  // Only the low byte of the register number goes out: 0x171 & 0xFF = 0x71 = 113.
  ASSERT_EQ(t->register_command(6, 0x171, &value, true), KELM_OK);  // low byte: 113
  expect_packet(6, 0x0100, 113, 0x00);
  EXPECT_EQ(rig_->register_value(0, 113), 0x0100);
  EXPECT_EQ(value, 0x0100) << "a write also returns the device's value";

  const int focus_before = rig_->focus_position(0);
  std::uint16_t steps = 5;
  ASSERT_EQ(t->register_command(24, proto::kMotorForward, &steps, false), KELM_OK);
  expect_packet(24, 5, proto::kMotorForward, 0xFF);
  EXPECT_EQ(rig_->focus_position(0), focus_before + 5);
  // The steps variable is overwritten with the device's reply, here the motor position after the
  // move.
  EXPECT_EQ(steps, focus_before + 5) << "the reply carries the motor position";

  std::uint16_t level = 7;
  ASSERT_EQ(t->register_command(25, 237, &level, false), KELM_OK);
  expect_packet(25, 7, 237, 0xFF);
  EXPECT_EQ(rig_->led_level(0), 7);
}

TEST_P(TransportSuite, BitOperationsAreCutToEightBitsAndReturnByteThree) {
  auto t = opened(0);
  auto f = frame(64, 64);
  rig_->record(0, true);
  ASSERT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
  const std::vector<std::uint8_t> frame_packet = last_packet(0);

  std::uint8_t result = 0xEE;
  // Both arguments are cut to eight bits: 0x1FF becomes 0xFF as the value, and 0x10A becomes 0x0A
  // = 10 as the code. Bytes 36 and 39 keep the frame packet's values.
  ASSERT_EQ(t->bit_command(0x1FF, &result, 0x10A), KELM_OK);  // arm
  std::vector<std::uint8_t> want(frame_packet.begin(), frame_packet.begin() + 48);
  put32(want, 4, 10);
  put32(want, 8, 0xFF);
  EXPECT_EQ(last_packet(0), want) << "only code and value change";
  EXPECT_EQ(result, 0);

  // After the card is triggered, operation 4 reads 0x83. Operation 12 clears that, so the next
  // operation 4 reads 0 again.
  rig_->trigger_card(0);
  ASSERT_EQ(t->bit_command(0, &result, 4), KELM_OK);
  EXPECT_EQ(result, 0x83);
  ASSERT_EQ(t->bit_command(0, &result, 12), KELM_OK);  // acknowledge
  ASSERT_EQ(t->bit_command(0, &result, 4), KELM_OK);
  EXPECT_EQ(result, 0);
}

TEST_P(TransportSuite, DeviceFailuresBecomeStatusesAndTheLinkStaysUsable) {
  auto t = opened(0);
  struct Case {
    RigFault fault;
    bool frame;
    KelmStatus expected;
  };
  // A timeout is reported as a write failure and every other fault as a read failure, the same for
  // frame and register exchanges.
  const Case cases[] = {
      {RigFault::Timeout, true, KELM_ERR_WRITE},     {RigFault::Timeout, false, KELM_ERR_WRITE},
      {RigFault::Drop, true, KELM_ERR_READ},         {RigFault::Drop, false, KELM_ERR_READ},
      {RigFault::Truncate, true, KELM_ERR_READ},     {RigFault::Truncate, false, KELM_ERR_READ},
      {RigFault::Oversize, true, KELM_ERR_READ},     {RigFault::Oversize, false, KELM_ERR_READ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "fault " << int(c.fault) << (c.frame ? " on a frame" : " on a register"));
    rig_->inject_fault(0, c.fault, 1);
    auto f = frame(320, 240);
    std::uint16_t value = 0;
    const KelmStatus got =
        c.frame ? t->frame_command(f->request, f->capacity()) : t->register_command(6, 114, &value, false);
    EXPECT_EQ(got, c.expected);
    EXPECT_TRUE(f->guard_intact()) << "nothing is written past the buffer";

    // The next exchange gets its own answer, not a leftover of the failed one.
    auto g = frame(200, 100);
    ASSERT_EQ(t->frame_command(g->request, g->capacity()), KELM_OK);
    value = 0;
    ASSERT_EQ(t->register_command(6, 114, &value, false), KELM_OK);
    // Register 114 reads back 200, the width of frame g that was just requested. A stale reply
    // from the faulted exchange would carry some other value, such as 320.
    EXPECT_EQ(value, 200);
  }
}

TEST_P(TransportSuite, LengthRoundedToWhole256ByteUnitsFillsOnlyTheBuffer) {
  auto t = opened(0);
  auto f = frame(250, 200);  // 50000 bytes, announced as 196 units of 256 (50176)
  ASSERT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
  EXPECT_TRUE(f->guard_intact());
  // The last byte of the buffer has been overwritten, so the data reaches the end of the buffer
  // while the rounded-up tail stops at the guard.
  EXPECT_NE(f->memory[f->capacity() - 1], kGuardByte);
}

TEST_P(TransportSuite, ReopenFindsTheCameraAgainAfterUnplugAndReplug) {
  auto t = opened(0);
  auto other = opened(1);  // so that reopening cannot move to camera 1
  const std::string identity = t->identity();
  auto f = frame(320, 240);

  rig_->unplug(0);
  EXPECT_NE(t->frame_command(f->request, f->capacity()), KELM_OK);
  // A reopen while the camera is unplugged leaves the session closed. Later commands then fail
  // with NO_DEVICE instead of a transfer error.
  t->reopen();
  EXPECT_FALSE(t->is_open());
  EXPECT_EQ(t->frame_command(f->request, f->capacity()), KELM_ERR_NO_DEVICE);
  std::uint16_t value = 0;
  EXPECT_EQ(t->register_command(6, 112, &value, false), KELM_ERR_NO_DEVICE);

  rig_->replug(0);
  t->reopen();
  ASSERT_TRUE(t->is_open());
  // The reopened session must be bound to the same camera, shown by an identity string equal to
  // the one taken before the unplug.
  EXPECT_EQ(t->identity(), identity);
  EXPECT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
}

TEST_P(TransportSuite, CancelFailsEveryExchangeUntilResume) {
  auto t = opened(0);
  auto f = frame(320, 240);
  t->cancel();
  EXPECT_NE(t->frame_command(f->request, f->capacity()), KELM_OK);
  std::uint8_t result = 0;
  EXPECT_NE(t->bit_command(0, &result, 4), KELM_OK);
  t->resume();
  EXPECT_EQ(t->frame_command(f->request, f->capacity()), KELM_OK);
}

TEST_P(TransportSuite, CancelAbortsTheExchangeInFlight) {
  auto t = opened(0);
  rig_->record(0, true);
  rig_->inject_fault(0, RigFault::Drop, 1);  // no reply: the bit operation would wait 5 s
  const auto start = std::chrono::steady_clock::now();
  KelmStatus status = KELM_OK;
  std::thread waiter([&] {
    std::uint8_t result = 0;
    status = t->bit_command(0, &result, 4);
  });
  // Cancel once the command has reached the device, so the whole wait is for its reply. The
  // device records the packet just before it acknowledges it: a loaded machine may still be
  // delivering that acknowledgement, so give it a moment (the reply wait is 5 s).
  for (int i = 0; i < 500 && rig_->recorded(0).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The recorded-packet poll above gives up after about 5 s (500 x 10 ms). These 200 ms are the
  // extra margin the preceding comment asks for.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t->cancel();
  waiter.join();
  EXPECT_EQ(status, KELM_ERR_READ);
  // 4500 ms is below the 5 s reply limit, so only a return caused by cancel() passes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500))
      << "returned on the cancel, not at the end of the reply time limit";
  t->resume();
  std::uint16_t value = 0;
  // After resume() the same session completes a register read, so the cancel left no lasting fault
  // on the link.
  EXPECT_EQ(t->register_command(6, 114, &value, false), KELM_OK);
}

}  // namespace kelm::test
