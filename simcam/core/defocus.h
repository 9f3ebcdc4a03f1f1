// The lens's defocus: how far the motor is from sharp focus turns into a blur of the light on the
// sensor. The blur is Gaussian-like (three passes of a box with fractional ends, so its width
// varies continuously) and grows with the motor's distance from focus over the whole travel, so
// every move towards focus sharpens the picture.
#pragma once

#include "sensor_planes.h"

namespace kelm::sim {

// One box pass: whole samples out to `radius`, the next one on each side weighted by
// weight / 256 (0..255).
struct DefocusBox {
  int radius = 0;
  int weight = 0;
  bool operator==(const DefocusBox&) const = default;
};

// The box applied three times for a motor `steps` away from focus; {0, 0} (no blur) at 0.
DefocusBox defocus_box(int steps);

// Blurs each Bayer colour plane of `plane` in place for a motor `steps` away from focus.
void defocus_bayer(Plane& plane, int steps);

}  // namespace kelm::sim
