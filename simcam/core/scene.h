// What the camera looks at: reflectance (0..1 per colour) at any point of a 2048 x 1536 canvas.
// The optics in sensor_planes.cpp decide which canvas point each sensor pixel sees.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kelm::sim {

using Rgb = std::array<float, 3>;

class Scene {
 public:
  virtual ~Scene() = default;
  // Reflectance at canvas point (x, y); points off the canvas are allowed and see the surround.
  virtual Rgb at(double x, double y) const = 0;

  // "chart", "grey", or the path of an image file (PPM/PGM, BMP, JPEG, PNG). Throws
  // std::runtime_error when the file cannot be read.
  static std::unique_ptr<Scene> load(const std::string& what, std::uint64_t seed);
};

// The card the detector reports, lying on the scene; `number` is shown on it.
struct Card {
  int number = 0;  // 0: no card
  // Reflectance of the card at canvas point (x, y), or false when the point is off the card.
  bool at(double x, double y, Rgb* out) const;
};

}  // namespace kelm::sim
