// Made-up converted pictures for the automatic-function tests: a bottom-up DIB with padded rows
// (the padding is filled with a sentinel so writes into it show).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "auto_frame.h"

namespace kelm::autotest {

inline constexpr std::uint8_t kPadding = 0xA5;

class SyntheticFrame {
 public:
  SyntheticFrame(int width, int height, int bit_count)
      : width_(width), height_(height), bit_count_(bit_count),
        stride_((std::size_t(width) * bit_count / 8 + 3) / 4 * 4),
        bytes_(stride_ * std::size_t(height), kPadding) {
    fill(0, 0, 0);
  }

  // Every pixel (not the padding) to blue, green, red; an 8-bit picture takes `blue`.
  void fill(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) set(x, y, blue, green, red);
  }
  void set(int x, int y, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    std::uint8_t* p = at(x, y);
    p[0] = blue;
    if (bit_count_ == 24) {
      p[1] = green;
      p[2] = red;
    }
  }
  void set_grey(int x, int y, std::uint8_t v) { set(x, y, v, v, v); }

  // Pixel (x, stored row y).
  std::uint8_t* at(int x, int y) { return bytes_.data() + std::size_t(y) * stride_ + std::size_t(x) * (bit_count_ / 8); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  AutoFrame view(bool raw_display = false) {
    return AutoFrame{bytes_.data(), width_, height_, bit_count_, stride_, raw_display};
  }

 private:
  int width_, height_, bit_count_;
  std::size_t stride_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kelm::autotest
