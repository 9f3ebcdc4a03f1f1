// The capture settings kelmcap takes from its command line and hands to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelmapi.h"

namespace kelmcap {

// The sensor the window is cut from.
constexpr int kSensorWidth = 2048;
constexpr int kSensorHeight = 1536;

struct Settings {
  int camera = -1;  // index to open; -1: the first free one
  int width = 800;
  int height = 600;
  int offset_h = 0;
  int offset_v = 0;
  int exposure = 50;
  int gain[3] = {44, 44, 44};
  int control = 0;
  std::optional<float> gamma;            // on when given
  std::optional<int> colour_offset[3];   // on when given
  bool bw = false;
  bool raw_display = false;
  bool clear_view = false;
  bool upside_down = false;
  std::optional<int> scale_mode;
};

// "WxH" or an index 0..4 of the camera's five resolutions. False with *error naming the choices.
bool parse_resolution(const std::string& text, int* width, int* height, std::string* error);

// Whether the window lies on the sensor; *error names the offsets that fit when it does not.
bool window_on_sensor(const Settings& s, std::string* error);

// Whether the live picture has one grey byte a pixel (black-and-white or raw display).
inline bool grey_picture(const Settings& s) { return s.bw || s.raw_display; }

// The capture record for these settings over `buffer`.
CapInfo cap_info(const Settings& s, std::uint8_t* buffer);

// Sends everything but the record to an open camera; returns the first failing status.
int apply_processing(KelmHandle h, const Settings& s);

std::string describe(const Settings& s);

}  // namespace kelmcap
