// Measurements on raw RGGB frames shared by the simulator tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera_protocol.h"
#include "device_model.h"
#include "wire_client.h"

namespace kelm::simtest {

using sim::DeviceModel;

// Mean of the red, green and blue samples of a width x height RGGB frame.
inline std::array<double, 3> channel_means(const std::vector<std::uint8_t>& f, int width,
                                           int height) {
  std::array<double, 3> sum{};
  std::array<long, 3> n{};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c = (y & 1) + (x & 1);
      sum[c] += f[std::size_t(y) * width + x];
      ++n[c];
    }
  for (int c = 0; c < 3; ++c) sum[c] /= double(n[c]);
  return sum;
}

inline double mean(const std::vector<std::uint8_t>& f, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += f[i];
  return s / double(n);
}

// Sum of absolute differences between same-colour neighbours: falls as the picture blurs.
inline double sharpness(const std::vector<std::uint8_t>& f, int width, int height) {
  double s = 0;
  for (int y = 0; y + 2 < height; ++y)
    for (int x = 0; x + 2 < width; ++x) {
      int c = f[std::size_t(y) * width + x];
      s += std::abs(c - f[std::size_t(y) * width + x + 2]) +
           std::abs(c - f[std::size_t(y + 2) * width + x]);
    }
  return s;
}

struct Shot {
  std::vector<std::uint8_t> reply;
  std::vector<std::uint8_t> data;
  bool overflow = false;
};

// One frame exchange with the model in-process; `capacity` is the host's buffer.
inline Shot shoot(DeviceModel& m, const proto::WireRequest& r,
                  std::size_t capacity = proto::kMaxAnnouncedLength) {
  auto packet = kelm::test::WireClient::frame_packet(r);
  Shot s;
  if (!m.bulk_out(packet.data(), packet.size())) return s;
  s.reply.resize(proto::kFrameReplyLength);
  auto reply = m.bulk_in(s.reply.data(), s.reply.size());
  if (!reply) return s;
  s.reply.resize(reply->length);
  auto length = m.next_in_length();
  if (!length) return s;
  s.data.resize(std::min(*length, capacity));
  auto data = m.bulk_in(s.data.data(), capacity);
  s.overflow = data->overflow;
  return s;
}

// A short command exchange with the model in-process.
inline std::vector<std::uint8_t> command(DeviceModel& m, std::uint32_t cmd, std::uint32_t value,
                                         std::uint8_t byte36, std::uint8_t byte39) {
  auto packet = kelm::test::WireClient::command_packet(cmd, value, byte36, byte39);
  if (!m.bulk_out(packet.data(), packet.size())) return {};
  std::vector<std::uint8_t> reply(256);
  auto in = m.bulk_in(reply.data(), reply.size());
  reply.resize(in ? in->length : 0);
  return reply;
}

}  // namespace kelm::simtest
