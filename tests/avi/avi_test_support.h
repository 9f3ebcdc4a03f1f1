// Small helpers of the recording tests: a scratch folder and pictures the tests can recognise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap_info.h"
#include "frame_converter.h"

namespace kelm::test {

// A fresh folder under `parent`, removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "kelm-avi-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A DIB picture whose bytes depend on the frame number, the row and the column (padding 0), so a
// lost, repeated, reordered or flipped frame shows.
class TestPicture {
 public:
  TestPicture(int width, int height, int bit_count)
      : width_(width), height_(height), bits_(bit_count), stride_(dib_stride(width, bit_count)),
        pixels_(stride_ * height) {}

  void paint(std::uint32_t frame) {
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * bits_ / 8;
    for (int y = 0; y < height_; ++y)
      for (std::size_t x = 0; x < stride_; ++x)
        pixels_[y * stride_ + x] =
            x < row_bytes ? static_cast<std::uint8_t>(frame * 31 + y * 7 + x * 3 + (frame >> 8)) : 0;
  }

  Picture picture() const {
    return Picture{pixels_.data(), pixels_.size(), info_, width_, height_, bits_, stride_};
  }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  int width_, height_, bits_;
  std::size_t stride_;
  std::vector<std::uint8_t> pixels_;
  BitmapInfo info_{};
};

}  // namespace kelm::test
