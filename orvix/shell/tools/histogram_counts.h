// Per-channel value counts of one converted picture (bottom-up rows padded to 4 bytes, BGR at
// 24 bits or grey at 8) and the gate that lets at most one picture in each period be counted.
// Free of Qt so that the benchmark and the capture thread use it as it is.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace orvix::shell {

struct PictureLayout {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;  // 8 or 24

  bool valid() const { return width > 0 && height > 0 && (bitsPerPixel == 8 || bitsPerPixel == 24); }
  int channels() const { return bitsPerPixel == 8 ? 1 : 3; }
  std::size_t stride() const {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel / 8) + 3) / 4 * 4;
  }
  friend bool operator==(const PictureLayout&, const PictureLayout&) = default;
};

struct HistogramCounts {
  enum Channel { Red = 0, Green = 1, Blue = 2, Grey = 0 };
  int channels = 0;  // 3 (red, green, blue), 1 (grey) or 0 (nothing counted)
  std::uint64_t pixels = 0;
  std::array<std::array<std::uint32_t, 256>, 3> bins{};

  std::uint32_t atZero(int channel) const { return bins[std::size_t(channel)][0]; }
  std::uint32_t atFull(int channel) const { return bins[std::size_t(channel)][255]; }
};

// Counts every pixel of the picture, padding excluded. An invalid layout counts nothing.
HistogramCounts CountPicture(const std::uint8_t* picture, const PictureLayout& layout);

// Admits at most one call per period, measured on the given clock (steady by default; tests
// inject their own). Used from one thread at a time.
class UpdateGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit UpdateGate(std::chrono::milliseconds period, Clock clock = {});
  bool Admit();
  void Reset() { admitted_once_ = false; }

 private:
  std::chrono::milliseconds period_;
  Clock clock_;
  bool admitted_once_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace orvix::shell
