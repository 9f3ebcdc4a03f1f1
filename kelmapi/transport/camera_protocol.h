// The camera's command protocol, as both ends see it: packet layout, command codes, reply
// layouts, time limits and the register and bit-operation numbers. The library's transport and
// the simulated camera both include this header; nothing else defines these numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelm::proto {

// ---- Command packet ---------------------------------------------------------------------------
// 4-byte header, then the 44-byte command body: code, value, 36 request bytes.
inline constexpr std::size_t kBodyLength = 44;
inline constexpr std::uint8_t kHeaderTag = 0x0E;
inline constexpr std::size_t kShortPacketLength = 48;  // register, focus, light, bit
inline constexpr std::size_t kFramePacketLength = 64;  // frame command: 16 zero bytes follow

inline constexpr std::size_t kOffBodyLength = 0;  // 16-bit
inline constexpr std::size_t kOffTag = 2;
inline constexpr std::size_t kOffCommand = 4;  // 32-bit
inline constexpr std::size_t kOffValue = 8;    // 32-bit
inline constexpr std::size_t kOffRequest = 12;
inline constexpr std::size_t kRequestLength = 36;

// Request bytes as the frame command fills them (offsets in the packet).
inline constexpr std::size_t kOffBuffer = 12;  // low 32 bits of the destination address
inline constexpr std::size_t kOffHeight = 16;
inline constexpr std::size_t kOffWidth = 20;
inline constexpr std::size_t kOffOffsetH = 24;
inline constexpr std::size_t kOffOffsetV = 28;
inline constexpr std::size_t kOffExposure = 32;
inline constexpr std::size_t kOffGain = 36;  // red, green, blue
inline constexpr std::size_t kOffControl = 39;
inline constexpr std::size_t kOffInternalUser = 40;
inline constexpr std::size_t kOffColourOffset = 41;  // red, green, blue
inline constexpr std::size_t kOffReserved = 44;

// Register-style commands reuse two request bytes.
inline constexpr std::size_t kOffRegister = 36;
inline constexpr std::size_t kOffDirection = 39;
inline constexpr std::uint8_t kDirectionRead = 0xFF;
inline constexpr std::uint8_t kDirectionWrite = 0x00;

enum Command : std::uint32_t {
  kCmdFrame = 1,
  kCmdRegister = 6,
  kCmdFocus = 24,
  kCmdLight = 25,
};

// ---- Replies ----------------------------------------------------------------------------------
inline constexpr std::size_t kFrameReplyLength = 64;     // bytes 0-1: data length code
inline constexpr std::size_t kRegisterReplyLength = 128;  // 4-7 Result, 8-11 Status, 8-9 value
inline constexpr std::size_t kBitReplyLength = 64;       // byte 3: result
inline constexpr std::size_t kOffReplyResult = 4;
inline constexpr std::size_t kOffReplyStatus = 8;
inline constexpr std::size_t kOffReplyValue = 8;
inline constexpr std::size_t kOffBitResult = 3;

// Frame data length: bit 15 set means units of 256 bytes.
inline constexpr std::uint16_t kLengthIn256 = 0x8000;
inline constexpr std::uint32_t decode_frame_length(std::uint16_t code) {
  return (code & kLengthIn256) ? std::uint32_t(code & 0x7FFF) * 256u : code;
}
// Smallest code that announces at least n bytes; lengths above 0x7FFF are rounded up to whole
// 256-byte units, so the announced length can exceed n by up to 255 bytes.
inline constexpr std::uint16_t encode_frame_length(std::uint32_t n) {
  if (n <= 0x7FFF) return static_cast<std::uint16_t>(n);
  std::uint32_t units = (n + 255) / 256;
  if (units > 0x7FFF) units = 0x7FFF;
  return static_cast<std::uint16_t>(kLengthIn256 | units);
}
inline constexpr std::uint32_t kMaxAnnouncedLength = 0x7FFFu * 256u;

// ---- Time limits (ms) -------------------------------------------------------------------------
inline constexpr int kWriteLimitMs = 1000;
inline constexpr int kReplyLimitMs = 1000;       // frame and register replies
inline constexpr int kFrameDataLimitMs = 2000;
inline constexpr int kBitReplyLimitMs = 5000;
inline constexpr int kBitPauseMs = 100;          // the device needs this after a bit operation

// ---- Registers, motor, light, bit operations --------------------------------------------------
inline constexpr std::uint8_t kRegOffsetH = 112;  // sensor window
inline constexpr std::uint8_t kRegOffsetV = 113;
inline constexpr std::uint8_t kRegWidth = 114;
inline constexpr std::uint8_t kRegHeight = 115;
// A caller's focus direction of 0 means forward (towards higher motor positions).
inline constexpr std::uint8_t kMotorForward = 0x11;   // direction zero
inline constexpr std::uint8_t kMotorBackward = 0x10;  // direction non-zero
inline constexpr std::uint32_t kMaxFocusSteps = 255;
inline constexpr std::uint8_t kLightRegister = 237;
inline constexpr std::uint32_t kMaxLightLevel = 10;

inline constexpr std::uint8_t kBitPoll = 4;     // result 0x83: a card is present
inline constexpr std::uint8_t kBitArm = 10;     // start card detection
inline constexpr std::uint8_t kBitEnd = 11;     // end card detection
inline constexpr std::uint8_t kBitAck = 12;     // acknowledge a card and re-arm
inline constexpr std::uint8_t kCardPresent = 0x83;

// InternalUser bit 1: colour offsets on; the frame command always sets it on the wire.
inline constexpr std::uint8_t kInternalColourOffsets = 0x02;
// Control byte bits.
inline constexpr std::uint8_t kControlLens = 0x01;
inline constexpr std::uint8_t kControlSensitivityMask = 0x06;
inline constexpr std::uint8_t kControlScaleMask = 0x18;
inline constexpr std::uint8_t kControlScale1 = 0x08;
inline constexpr std::uint8_t kControlScale2 = 0x10;
inline constexpr std::uint8_t kControlLightMask = 0xE0;  // 0x80 UV, 0x40 IR, 0x20 VB

// ---- String descriptor ------------------------------------------------------------------------
inline constexpr std::uint8_t kDescriptorString = 3;
inline constexpr std::uint8_t kSerialDescriptorIndex = 3;
inline constexpr std::uint16_t kLanguageEnUs = 0x0409;
inline constexpr std::size_t kSerialDescriptorBuffer = 80;
inline constexpr std::size_t kSerialTextLength = 64;  // zero-filled field; at most 39 characters

// ---- Sensor -----------------------------------------------------------------------------------
inline constexpr int kSensorWidth = 2048;   // RGGB, row 0 at the top
inline constexpr int kSensorHeight = 1536;
inline constexpr int kMaxDeviceIndex = 63;  // indices 0..63 are scanned

// ---- Little-endian helpers --------------------------------------------------------------------
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline std::uint16_t get_u16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

// The 36 request bytes of a frame command, decoded. This is the device's view; the library keeps
// its own record with a native buffer pointer and serialises it into these bytes.
struct WireRequest {
  std::uint32_t buffer_low = 0;
  std::uint32_t height = 0;
  std::uint32_t width = 0;
  std::uint32_t offset_h = 0;
  std::uint32_t offset_v = 0;
  std::uint32_t exposure = 0;  // the caller's value plus 20
  std::uint8_t gain[3] = {0, 0, 0};
  std::uint8_t control = 0;
  std::uint8_t internal_user = 0;
  std::uint8_t colour_offset[3] = {0, 0, 0};  // bit 7 sign, bits 0-6 magnitude / 2
  std::uint32_t reserved = 0;
};

inline WireRequest decode_request(const std::uint8_t* packet) {
  WireRequest r;
  r.buffer_low = get_u32(packet + kOffBuffer);
  r.height = get_u32(packet + kOffHeight);
  r.width = get_u32(packet + kOffWidth);
  r.offset_h = get_u32(packet + kOffOffsetH);
  r.offset_v = get_u32(packet + kOffOffsetV);
  r.exposure = get_u32(packet + kOffExposure);
  std::memcpy(r.gain, packet + kOffGain, 3);
  r.control = packet[kOffControl];
  r.internal_user = packet[kOffInternalUser];
  std::memcpy(r.colour_offset, packet + kOffColourOffset, 3);
  r.reserved = get_u32(packet + kOffReserved);
  return r;
}

inline void encode_request(const WireRequest& r, std::uint8_t* packet) {
  put_u32(packet + kOffBuffer, r.buffer_low);
  put_u32(packet + kOffHeight, r.height);
  put_u32(packet + kOffWidth, r.width);
  put_u32(packet + kOffOffsetH, r.offset_h);
  put_u32(packet + kOffOffsetV, r.offset_v);
  put_u32(packet + kOffExposure, r.exposure);
  std::memcpy(packet + kOffGain, r.gain, 3);
  packet[kOffControl] = r.control;
  packet[kOffInternalUser] = r.internal_user;
  std::memcpy(packet + kOffColourOffset, r.colour_offset, 3);
  put_u32(packet + kOffReserved, r.reserved);
}

// Signed colour offset from its one-byte encoding (the magnitude was halved when encoded).
inline int decode_colour_offset(std::uint8_t b) {
  int magnitude = (b & 0x7F) * 2;
  return (b & 0x80) ? -magnitude : magnitude;
}

}  // namespace kelm::proto
