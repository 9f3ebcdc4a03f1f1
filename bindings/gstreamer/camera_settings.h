// What the element asks of the camera: its properties, as the library takes them.
#pragma once

#include <cstdint>

namespace kelm::gst {

struct CameraSettings {
  int camera = -1;  // index to open; -1: the first free one
  int exposure = 50;
  int gain[3] = {44, 44, 44};  // red, green, blue
  double gamma = 1.0;          // 1.0: the gamma table stays off
  bool clear_view = false;
  int offset_x = 0;  // sensor window
  int offset_y = 0;
  int colour_offset[3] = {0, 0, 0};  // all 0: off
  int light = -1;                    // -1: leave the camera's level alone
};

// The camera's sensor, which bounds the window's size plus offsets.
constexpr int kSensorWidth = 2048;
constexpr int kSensorHeight = 1536;

}  // namespace kelm::gst
