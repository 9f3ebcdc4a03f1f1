#include "frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelm::sim {
namespace {

// The operating point: at wire exposure 70 and gain 44 a white scene point reads kWhiteLevel, so
// a mid-grey scene lands near 100 and there is headroom before 255.
constexpr double kWhiteLevel = 240.0;
constexpr double kNominalExposure = 70.0;
constexpr double kNominalGain = 44.0;
constexpr double kGainStepsPerDoubling = 16.0;  // gain is logarithmic, like an analogue amp
constexpr double kLedPerLevel = 0.04;           // each LED step adds 4 % of the ambient light
constexpr double kMaxSlope = 1e6;               // keeps absurd exposures finite
constexpr double kNoiseSigma = 2.0;             // read noise, in sample units

double sensitivity_of(std::uint8_t control) {
  if (control & 0x04) return 4.0;  // high
  if (control & 0x02) return 2.0;  // medium
  return 1.0;
}

// Light sources tint the scene; each keeps the luminance about the same.
std::array<double, 3> tint_of(std::uint8_t control) {
  if (control & 0x80) return {0.88, 0.95, 1.22};  // UV: violet cast
  if (control & 0x40) return {1.20, 0.96, 0.82};  // IR: warm cast
  return {1.0, 1.0, 1.0};                         // VB (visible) or none
}

}  // namespace

ResponseTables make_response(const proto::WireRequest& r, int led) {
  ResponseTables t;
  const double exposure = double(r.exposure) / kNominalExposure;
  const double common = exposure * sensitivity_of(r.control) * (1.0 + kLedPerLevel * led);
  const auto tint = tint_of(r.control);
  const bool offsets_on = r.internal_user & proto::kInternalColourOffsets;
  for (int c = 0; c < 3; ++c) {
    double gain = std::exp2((double(r.gain[c]) - kNominalGain) / kGainStepsPerDoubling);
    double slope = std::min(kMaxSlope, common * gain * tint[c] * kWhiteLevel / kFullScale);
    int offset = offsets_on ? proto::decode_colour_offset(r.colour_offset[c]) : 0;
    for (int i = 0; i <= kFullScale; ++i) {
      double v = std::floor(i * slope + 0.5) + offset;
      t.lut[c][i] = std::uint8_t(std::clamp(v, 0.0, 255.0));
    }
  }
  return t;
}

Readout readout_of(std::uint8_t control) {
  switch (control & proto::kControlScaleMask) {
    case proto::kControlScale1: return Readout::Binned;
    case proto::kControlScale2: return Readout::Skipped;
    default: return Readout::Full;  // both bits: not a mode, read every pixel
  }
}

int magnification_of(std::uint8_t control) { return (control & proto::kControlLens) ? 2 : 1; }

Origin window_origin(const proto::WireRequest& r) {
  // In the reduced read-outs the offsets stay in sensor pixels; one plane pixel spans two.
  std::uint64_t div = readout_of(r.control) == Readout::Full ? 1 : 2;
  return {(r.offset_h / div) & ~std::uint64_t(1), (r.offset_v / div) & ~std::uint64_t(1)};
}

std::vector<HotPixel> place_hot_pixels(int count, std::uint64_t seed) {
  std::vector<HotPixel> hot;
  std::uint64_t s = mix64(seed ^ 0x486F74ull);
  for (int i = 0; i < count; ++i) {
    s = mix64(s);
    hot.push_back({int(s % proto::kSensorWidth), int((s >> 32) % proto::kSensorHeight)});
  }
  return hot;
}

NoiseTable::NoiseTable(std::uint64_t seed) : values_(kSize) {
  // Sum of four uniforms (Irwin-Hall): close enough to Gaussian for a read-noise floor.
  std::uint64_t s = mix64(seed ^ 0x4E6F697365ull);
  for (auto& v : values_) {
    s = mix64(s);
    double sum = 0;
    for (int k = 0; k < 4; ++k) sum += double((s >> (16 * k)) & 0xFFFF) / 65535.0;
    v = std::int8_t(std::lround((sum - 2.0) * kNoiseSigma * std::sqrt(3.0)));
  }
}

namespace {

void render_row(const std::uint16_t* src, const std::uint8_t* even_lut, const std::uint8_t* odd_lut,
                std::uint8_t* dst, std::size_t count) {
  std::size_t x = 0;
  for (; x + 1 < count; x += 2) {
    dst[x] = even_lut[src[x]];
    dst[x + 1] = odd_lut[src[x + 1]];
  }
  if (x < count) dst[x] = even_lut[src[x]];
}

void add_noise(const std::int8_t* noise, std::uint8_t* dst, std::size_t count) {
  for (std::size_t x = 0; x < count; ++x) {
    int v = dst[x] + noise[x];
    dst[x] = std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// Output pixel showing sensor pixel (sx, sy), or false when the window does not show it.
bool locate(const FrameJob& job, const HotPixel& h, std::uint64_t* ox, std::uint64_t* oy) {
  std::uint64_t px = std::uint64_t(h.x), py = std::uint64_t(h.y);
  if (job.readout != Readout::Full) {
    // Binning spreads the stuck pixel over its group; skipping only shows it when sampled.
    if (job.readout == Readout::Skipped && ((px & 2) || (py & 2))) return false;
    px = 2 * (px >> 2) + (px & 1);
    py = 2 * (py >> 2) + (py & 1);
  }
  if (px < job.origin.x || py < job.origin.y) return false;
  *ox = px - job.origin.x;
  *oy = py - job.origin.y;
  return *ox < job.width && *oy < job.height;
}

}  // namespace

void render_frame(const FrameJob& job, std::uint8_t* dst, std::size_t n) {
  const Plane& p = *job.plane;
  const std::uint64_t pixels = job.width * job.height;  // both < 2^32
  const std::size_t image = std::size_t(std::min<std::uint64_t>(pixels, n));
  if (n > image) std::memset(dst + image, 0, n - image);
  std::uint64_t seed = job.noise_seed;

  for (std::uint64_t y = 0, start = 0; start < image; ++y, start += job.width) {
    std::uint8_t* row = dst + start;
    const std::size_t count = std::size_t(std::min<std::uint64_t>(job.width, image - start));
    const std::uint64_t sy = job.origin.y + y;
    // Columns of this row that lie on the sensor: [0, inside).
    std::size_t inside = 0;
    if (sy < std::uint64_t(p.height) && job.origin.x < std::uint64_t(p.width))
      inside = std::size_t(std::min<std::uint64_t>(count, std::uint64_t(p.width) - job.origin.x));
    if (inside > 0) {
      const std::uint16_t* src = &p.radiance[sy * std::uint64_t(p.width) + job.origin.x];
      const auto& lut = job.response->lut;
      if (y % 2 == 0)
        render_row(src, lut[0].data(), lut[1].data(), row, inside);
      else
        render_row(src, lut[1].data(), lut[2].data(), row, inside);
      if (job.noise) {
        seed = mix64(seed);
        std::size_t at = seed % (NoiseTable::kSize - std::size_t(p.width));
        add_noise(job.noise->data() + at, row, inside);
      }
    }
    if (count > inside) std::memset(row + inside, 0, count - inside);
  }

  if (job.hot_pixels) {
    for (const HotPixel& h : *job.hot_pixels) {
      std::uint64_t x, y;
      if (locate(job, h, &x, &y) && y * job.width + x < image) dst[y * job.width + x] = 255;
    }
  }
}

}  // namespace kelm::sim
