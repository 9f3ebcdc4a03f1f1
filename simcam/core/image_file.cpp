/*
 * Loads an image file through stb_image, forcing three 8-bit channels whatever the file holds. The
 * pixels are copied into an RgbImage, and a failure throws with stb's reason.
 */
#include "image_file.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <stb_image.h>

namespace kelm::sim {

RgbImage load_image_file(const std::string& path) {
  int w = 0, h = 0, channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load(path.c_str(), &w, &h, &channels, 3), stbi_image_free);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    throw std::runtime_error("cannot read scene image " + path + ": " + (why ? why : "unknown"));
  }
  RgbImage image;
  image.width = w;
  image.height = h;
  image.rgb.assign(pixels.get(), pixels.get() + std::size_t(w) * std::size_t(h) * 3);
  return image;
}

}  // namespace kelm::sim
