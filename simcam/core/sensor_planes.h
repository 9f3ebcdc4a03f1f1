// The light reaching the sensor, per optical state, as a Bayer mosaic of radiance values: the
// scene through the lens (1x or 2x), the card if one lies there, defocus blur, vignetting, and
// the read-out mode (every pixel, 2 x 2 binning, or skipping). Building one takes tens of
// milliseconds, so the last few are kept; serving a frame then only indexes into one.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "scene.h"

namespace kelm::sim {

// Radiance of a white scene point with no vignetting.
inline constexpr int kFullScale = 4095;

// A Bayer mosaic, RGGB from its top-left pixel whatever the read-out mode.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> radiance;  // 0..kFullScale, row-major
};

enum class Readout : std::uint8_t { Full, Binned, Skipped };

struct OpticalState {
  int magnification = 1;  // 1 or 2 (the lens switch)
  int card = 0;           // number shown on the card, 0: no card
  int defocus = 0;        // motor steps away from sharp focus
  Readout readout = Readout::Full;
  bool operator==(const OpticalState&) const = default;
};

// Not thread-safe: the device model calls it under its own lock.
class SensorPlanes {
 public:
  SensorPlanes(const Scene& scene, bool vignetting);
  SensorPlanes(const SensorPlanes&) = delete;
  SensorPlanes& operator=(const SensorPlanes&) = delete;

  std::shared_ptr<const Plane> get(const OpticalState& state);

 private:
  struct Entry {
    OpticalState state;
    std::shared_ptr<const Plane> plane;
  };
  std::shared_ptr<const Plane> build_mosaic(int magnification, int card) const;
  std::shared_ptr<const Plane> lookup(std::list<Entry>& cache, const OpticalState& key);

  const Scene& scene_;
  bool vignetting_;
  std::list<Entry> mosaics_;  // keyed by magnification and card only, most recent first
  std::list<Entry> planes_;   // most recent first
};

}  // namespace kelm::sim
