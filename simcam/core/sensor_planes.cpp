/*
 * Builds, for each optical state, the radiance mosaic the sensor sees and keeps recent results in
 * two least-recently-used lists. get first looks for the whole state. On a miss it reuses or
 * renders a sharp full-size mosaic that depends only on magnification and card, copies it, then
 * blurs, vignettes and reduces the copy in that order. Planes are handed out as shared pointers,
 * so a caller's plane stays alive after it is evicted.
 */
#include "sensor_planes.h"

#include <algorithm>
#include <cmath>

#include "camera_protocol.h"
#include "defocus.h"

namespace kelm::sim {
namespace {

// Enough for a focus sweep and a few read-out modes without rebuilding; each full plane is 6 MB.
constexpr std::size_t kMosaicCache = 2;
constexpr std::size_t kPlaneCache = 4;
// Relative illumination left in the corners with vignetting on.
constexpr double kCornerFalloff = 0.45;

// On RGGB, even row and even column give 0 (red), odd row and odd column give 2 (blue), and the
// mixed pairs give 1 (green).
int bayer_channel(int x, int y) { return (y & 1) + (x & 1); }  // 0 red, 1 green, 2 blue

void apply_vignetting(Plane& p) {
  const double cx = p.width / 2.0, cy = p.height / 2.0, r2max = cx * cx + cy * cy;
  for (int y = 0; y < p.height; ++y) {
    std::uint16_t* row = &p.radiance[std::size_t(y) * p.width];
    double dy = y + 0.5 - cy;
    for (int x = 0; x < p.width; ++x) {
      double dx = x + 0.5 - cx;
      // Gain falls with squared distance from the centre: a pixel whose squared distance is a
      // quarter of r2max gets 1 - 0.45 * 0.25 = 0.8875.
      double k = 1.0 - kCornerFalloff * (dx * dx + dy * dy) / r2max;
      row[x] = std::uint16_t(row[x] * k + 0.5);
    }
  }
}

// Half-size mosaic, still RGGB: each output pixel is one same-colour 2 x 2 group of the sensor
// (averaged when binning, its top-left member when skipping).
Plane reduce(const Plane& in, Readout mode) {
  Plane out;
  out.width = in.width / 2;
  out.height = in.height / 2;
  out.radiance.resize(std::size_t(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    // Output rows 0, 1, 2, 3 start at source rows 0, 1, 4, 5, and the partner row is two below. So
    // output (1, 1) takes the blue pixels (1,1), (3,1), (1,3) and (3,3), and the RGGB order
    // survives.
    int sy = 4 * (y >> 1) + (y & 1);
    const std::uint16_t* r0 = &in.radiance[std::size_t(sy) * in.width];
    const std::uint16_t* r1 = &in.radiance[std::size_t(sy + 2) * in.width];
    std::uint16_t* o = &out.radiance[std::size_t(y) * out.width];
    for (int x = 0; x < out.width; ++x) {
      int sx = 4 * (x >> 1) + (x & 1);
      o[x] = mode == Readout::Skipped
                 ? r0[sx]
                 : std::uint16_t((r0[sx] + r0[sx + 2] + r1[sx] + r1[sx + 2] + 2) / 4);
    }
  }
  return out;
}

}  // namespace

SensorPlanes::SensorPlanes(const Scene& scene, bool vignetting)
    : scene_(scene), vignetting_(vignetting) {}

std::shared_ptr<const Plane> SensorPlanes::build_mosaic(int magnification, int card_number) const {
  auto p = std::make_shared<Plane>();
  p->width = proto::kSensorWidth;
  p->height = proto::kSensorHeight;
  p->radiance.resize(std::size_t(p->width) * p->height);
  const Card card{card_number};
  const double cx = p->width / 2.0, cy = p->height / 2.0, m = magnification;
  for (int y = 0; y < p->height; ++y) {
    // Distance from the centre is divided by the magnification, so at m = 2 each canvas point
    // spreads over two sensor pixels in each direction.
    double sy = cy + (y + 0.5 - cy) / m;
    std::uint16_t* row = &p->radiance[std::size_t(y) * p->width];
    for (int x = 0; x < p->width; ++x) {
      double sx = cx + (x + 0.5 - cx) / m;
      Rgb c;
      if (!card.at(sx, sy, &c)) c = scene_.at(sx, sy);
      float v = std::clamp(c[bayer_channel(x, y)], 0.0f, 1.0f);
      // A clamped reflectance of 0.5 becomes 0.5 * 4095 + 0.5 = 2048 after truncation.
      row[x] = std::uint16_t(v * kFullScale + 0.5f);
    }
  }
  return p;
}

std::shared_ptr<const Plane> SensorPlanes::lookup(std::list<Entry>& cache,
                                                  const OpticalState& key) {
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->state == key) {
      // Moving a hit to the front keeps each list in order of use, so pop_back in get drops the
      // least recently used entry.
      cache.splice(cache.begin(), cache, it);
      return cache.front().plane;
    }
  }
  return nullptr;
}

std::shared_ptr<const Plane> SensorPlanes::get(const OpticalState& state) {
  if (auto hit = lookup(planes_, state)) return hit;

  // Defocus 0 and Full read-out are fixed in this key, so states that differ only in focus or
  // read-out share one mosaic.
  OpticalState mosaic_key{state.magnification, state.card, 0, Readout::Full};
  auto mosaic = lookup(mosaics_, mosaic_key);
  if (!mosaic) {
    mosaic = build_mosaic(state.magnification, state.card);
    mosaics_.push_front({mosaic_key, mosaic});
    if (mosaics_.size() > kMosaicCache) mosaics_.pop_back();
  }
  // The cached mosaic is const and shared, so blur, vignetting and reduction work on a copy.
  auto plane = std::make_shared<Plane>(*mosaic);
  defocus_bayer(*plane, state.defocus);
  if (vignetting_) apply_vignetting(*plane);
  // Reduction runs last, so binning averages values that are already blurred and vignetted.
  if (state.readout != Readout::Full) *plane = reduce(*plane, state.readout);

  planes_.push_front({state, plane});
  if (planes_.size() > kPlaneCache) planes_.pop_back();
  return plane;
}

}  // namespace kelm::sim
