/*
 * Turns command-line text into capture settings and carries those settings to the camera library.
 * parse_resolution reads either a preset index or a WxH pair, and window_on_sensor then checks
 * that the window plus its offset fits on the sensor. cap_info copies the settings into the
 * library's capture record, and apply_processing sends the display and colour options that the
 * record does not hold. describe renders all of it as one line for the user. The functions share
 * no state: each one reads only the Settings or text passed in.
 */
#include "settings.h"

#include <cstdio>

#include "numbers.h"

namespace kelmcap {

// Text with no 'x' is a preset index, and text with one is split at its first 'x'. On failure *w
// and *h are left untouched. For example, "2" gives 1280x1024 and "640x480" gives 640 and 480.
bool parse_resolution(const std::string& text, int* w, int* h, std::string* error) {
  static const int sizes[5][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
  const std::string choices = "--resolution takes WxH (2..2048 x 2..1536) or 0..4 (800x600, "
                              "1024x768, 1280x1024, 1600x1200, 2048x1536)";
  std::string ignored;
  if (text.find('x') == std::string::npos) {
    // parse_whole's own message goes into `ignored`, so that the reply lists every accepted form
    // instead.
    const auto index = parse_whole("--resolution", text, 0, 4, &ignored);
    if (!index) {
      *error = choices + ", not '" + text + "'";
      return false;
    }
    *w = sizes[*index][0];
    *h = sizes[*index][1];
    return true;
  }
  const std::size_t x = text.find('x');
  // The width is bounded to 2..kSensorWidth (2048) and the height to 2..kSensorHeight (1536), the
  // ranges that `choices` names.
  const auto width = parse_whole("the width", text.substr(0, x), 2, kSensorWidth, error);
  if (!width) return false;
  const auto height = parse_whole("the height", text.substr(x + 1), 2, kSensorHeight, error);
  if (!height) return false;
  *w = int(*width);
  *h = int(*height);
  return true;
}

bool window_on_sensor(const Settings& s, std::string* error) {
  // The window fits when its right and bottom edges stay within the sensor. At width 800, offset_h
  // 1248 ends exactly at 2048 and passes, while 1249 fails. The message then gives 2048-800 = 1248
  // and 1536-600 = 936 as the largest offsets.
  if (s.offset_h + s.width <= kSensorWidth && s.offset_v + s.height <= kSensorHeight) return true;
  char text[256];
  std::snprintf(text, sizeof text,
                "--offset %d,%d puts the %dx%d window off the %dx%d sensor: at this resolution X "
                "may be 0..%d and Y 0..%d",
                s.offset_h, s.offset_v, s.width, s.height, kSensorWidth, kSensorHeight,
                kSensorWidth - s.width, kSensorHeight - s.height);
  *error = text;
  return false;
}

CapInfo cap_info(const Settings& s, std::uint8_t* buffer) {
  CapInfo info{};
  info.Buffer = buffer;
  info.Width = s.width;
  info.Height = s.height;
  info.OffsetH = s.offset_h;
  info.OffsetV = s.offset_v;
  info.Exposure = s.exposure;
  // The casts keep gains and control modulo 256, so 300 reaches the record as 44.
  for (int c = 0; c < 3; ++c) info.Gain[c] = static_cast<std::uint8_t>(s.gain[c]);
  info.Control = static_cast<std::uint8_t>(s.control);
  return info;
}

int apply_processing(KelmHandle h, const Settings& s) {
  // All seven calls run, in this order, while the array is built, before any status is looked at.
  // A failing step therefore does not stop the later ones, and the loop returns only the first
  // failure. Without --gamma, 1.0 is sent with enable off. Colour offsets are enabled by the first
  // channel alone, and absent channels are sent as 0.
  const int steps[] = {
      KelmSetParam(h, 0, s.bw),
      KelmSetParam(h, 1, s.raw_display),
      KelmSetParam(h, 2, s.clear_view),
      KelmSetParam(h, 3, s.upside_down),
      KelmSetGammaValue(h, s.gamma.value_or(1.0f), s.gamma.has_value()),
      KelmEnableColorOffset(h, s.colour_offset[0].value_or(0), s.colour_offset[1].value_or(0),
                            s.colour_offset[2].value_or(0), s.colour_offset[0].has_value() ? 1 : 0),
      s.scale_mode ? KelmSetScaleModeByName(h, *s.scale_mode) : KELM_OK,
  };
  for (int r : steps)
    if (r != KELM_OK) return r;
  return KELM_OK;
}

std::string describe(const Settings& s) {
  // Each flag carries a leading space so it follows "display:" directly. "colour" stands in when
  // no flag is set.
  std::string display;
  if (s.bw) display += " bw";
  if (s.raw_display) display += " raw";
  if (s.clear_view) display += " clear-view";
  if (s.upside_down) display += " upside-down";
  if (display.empty()) display = " colour";
  // std::to_string prints six decimals, so a gamma of 2.2 shows as "2.200000".
  const std::string gamma = s.gamma ? std::to_string(*s.gamma) : "off";
  const std::string offsets = s.colour_offset[0] ? std::to_string(*s.colour_offset[0]) + "," +
                                                       std::to_string(*s.colour_offset[1]) + "," +
                                                       std::to_string(*s.colour_offset[2])
                                                 : "off";
  char line[512];
  std::snprintf(line, sizeof line,
                "resolution %dx%d, offset %d,%d, exposure %d, gain %d,%d,%d, control 0x%02x, "
                "gamma %s, colour offsets %s, display:%s, scale mode %d",
                s.width, s.height, s.offset_h, s.offset_v, s.exposure, s.gain[0], s.gain[1],
                s.gain[2], s.control, gamma.c_str(), offsets.c_str(), display.c_str(),
                s.scale_mode.value_or(0));
  return line;
}

}  // namespace kelmcap
