// What every frame command carries: the caller's capture record (with Exposure already raised
// by 20) followed by the InternalUser byte, the three encoded colour offsets and a reserved word.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera_protocol.h"
#include "kelmapi.h"

namespace kelm {

struct FrameRequest {
  CapInfo info{};  // Exposure held as the device counts it: the caller's value plus 20
  std::uint8_t InternalUser = 0;
  std::uint8_t Offset[3] = {0, 0, 0};
  std::uint32_t reserved = 0;
};

// The device counts exposure from 20 up; the caller from 0.
inline constexpr std::int32_t kExposureBias = 20;

// The largest frame the library takes and the largest frame reply it reads: the view's raw
// buffer (the full 2048 x 1536 sensor at two bytes a sample). A reply larger than the frame but
// within this is taken; the frame is its first Width x Height bytes.
inline constexpr std::size_t kLargestFrameBytes = 6'291'456;

// Bytes the destination of a request holds: Width x Height, 0 for a nonsensical size.
inline std::uint64_t request_capacity(const FrameRequest& r) {
  if (r.info.Width <= 0 || r.info.Height <= 0) return 0;
  return std::uint64_t(std::uint32_t(r.info.Width)) * std::uint32_t(r.info.Height);
}

inline proto::WireRequest to_wire(const FrameRequest& r) {
  proto::WireRequest w;
  // The device gets only the low half of a 64-bit address; it never dereferences it.
  w.buffer_low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(r.info.Buffer));
  w.height = static_cast<std::uint32_t>(r.info.Height);
  w.width = static_cast<std::uint32_t>(r.info.Width);
  w.offset_h = static_cast<std::uint32_t>(r.info.OffsetH);
  w.offset_v = static_cast<std::uint32_t>(r.info.OffsetV);
  w.exposure = static_cast<std::uint32_t>(r.info.Exposure);
  for (int c = 0; c < 3; ++c) w.gain[c] = r.info.Gain[c];
  w.control = r.info.Control;
  w.internal_user = r.InternalUser;
  for (int c = 0; c < 3; ++c) w.colour_offset[c] = r.Offset[c];
  w.reserved = r.reserved;
  return w;
}

}  // namespace kelm
