// Turning sensor radiance into the bytes of a frame: the request's window, the exposure and
// gain response as per-channel lookup tables, colour offsets, read noise and hot pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_protocol.h"
#include "sensor_planes.h"

namespace kelm::sim {

// Per-channel response: sample = clamp(radiance * slope + offset), in table form.
struct ResponseTables {
  std::array<std::array<std::uint8_t, kFullScale + 1>, 3> lut;  // red, green, blue
};

// How the sensor answers a request given the light level; `led` is the light level 0..10.
ResponseTables make_response(const proto::WireRequest& request, int led);

// Which plane of radiance a request reads from.
Readout readout_of(std::uint8_t control);
int magnification_of(std::uint8_t control);

// Where the frame's top-left pixel lies in the plane. Even, so every frame starts on a red pixel.
struct Origin {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
Origin window_origin(const proto::WireRequest& request);

// Sensor positions of stuck-high pixels, fixed by a seed.
struct HotPixel {
  int x = 0;
  int y = 0;
};
std::vector<HotPixel> place_hot_pixels(int count, std::uint64_t seed);

// Gaussian-like read noise drawn from a fixed table; each row starts at a random place in it.
class NoiseTable {
 public:
  explicit NoiseTable(std::uint64_t seed);
  static constexpr std::size_t kSize = 1u << 16;
  const std::int8_t* data() const { return values_.data(); }

 private:
  std::vector<std::int8_t> values_;
};

struct FrameJob {
  const Plane* plane = nullptr;
  Origin origin;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  const ResponseTables* response = nullptr;
  const NoiseTable* noise = nullptr;  // null: no noise
  std::uint64_t noise_seed = 0;
  const std::vector<HotPixel>* hot_pixels = nullptr;
  Readout readout = Readout::Full;
};

// Writes bytes [0, n) of the frame: Width x Height samples row by row, zero past them and
// wherever the window runs off the sensor.
void render_frame(const FrameJob& job, std::uint8_t* dst, std::size_t n);

// splitmix64: seeds and per-row draws.
inline std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace kelm::sim
