// Deterministic raw frames for the conversion tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kelm::test {

enum class Pattern {
  Uniform,   // any byte: the general case
  FewLevels, // a handful of levels incl. 0 and 255: many equal gradients and clamped results
  Smooth,    // a gradient with small noise: the edge-directed choices of natural pictures
};

inline std::vector<std::uint8_t> make_frame(int w, int h, Pattern p, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h);
  static constexpr std::uint8_t kLevels[] = {0, 1, 2, 3, 128, 253, 254, 255};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int v = 0;
      switch (p) {
        case Pattern::Uniform: v = static_cast<int>(rng() & 255); break;
        case Pattern::FewLevels: v = kLevels[rng() % 8]; break;
        case Pattern::Smooth: v = (x * 3 + y * 2) % 256 + static_cast<int>(rng() % 7) - 3; break;
      }
      f[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  return f;
}

}  // namespace kelm::test
