// Reading a scene picture from disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelm::sim {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // top row first, 3 bytes per pixel
};

// Binary PPM/PGM, BMP, JPEG or PNG, as RGB. Throws std::runtime_error with the reason.
RgbImage load_image_file(const std::string& path);

}  // namespace kelm::sim
