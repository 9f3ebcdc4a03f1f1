// The capture settings kelmcap takes from its command line and hands to the library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kelmapi.h"

namespace kelmcap {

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

// Parses one settings option (name without dashes, value or empty). Returns false with *error
// set when the value is bad; sets *taken to false when the name is not a settings option.
bool parse_setting(Settings& s, const std::string& name, const std::string& value, bool* taken,
                   std::string* error);
// Whether the named settings option takes a value.
bool setting_takes_value(const std::string& name);

// The capture record for these settings over `buffer`.
CapInfo cap_info(const Settings& s, std::uint8_t* buffer);

// Sends everything but the record to an open camera; returns the first failing status.
int apply_processing(KelmHandle h, const Settings& s);

std::string describe(const Settings& s);

}  // namespace kelmcap
