#include "settings.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace kelmcap {

namespace {

bool parse_int(const std::string& text, int lo, int hi, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, sep)) parts.push_back(part);
  return parts;
}

bool parse_ints(const std::string& text, std::size_t n, int lo, int hi, int* out) {
  std::vector<std::string> parts = split(text, ',');
  if (parts.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!parse_int(parts[i], lo, hi, &out[i])) return false;
  return true;
}

// The camera's five resolutions, by index or written out.
bool parse_resolution(const std::string& text, int* w, int* h) {
  static const int sizes[5][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {2048, 1536}};
  int index = 0;
  if (parse_int(text, 0, 4, &index)) {
    *w = sizes[index][0];
    *h = sizes[index][1];
    return true;
  }
  std::vector<std::string> parts = split(text, 'x');
  return parts.size() == 2 && parse_int(parts[0], 2, 2048, w) && parse_int(parts[1], 2, 1536, h);
}

}  // namespace

bool setting_takes_value(const std::string& name) {
  return !(name == "bw" || name == "raw-display" || name == "clear-view" || name == "upside-down");
}

bool parse_setting(Settings& s, const std::string& name, const std::string& v, bool* taken,
                   std::string* error) {
  *taken = true;
  bool ok = true;
  if (name == "camera") ok = parse_int(v, 0, 63, &s.camera);
  else if (name == "resolution") ok = parse_resolution(v, &s.width, &s.height);
  else if (name == "offset") {
    int xy[2];
    ok = parse_ints(v, 2, 0, 2046, xy);
    if (ok) s.offset_h = xy[0], s.offset_v = xy[1];
  } else if (name == "exposure") ok = parse_int(v, 0, 1000000, &s.exposure);
  else if (name == "gain") ok = parse_ints(v, 3, 0, 255, s.gain);
  else if (name == "control") ok = parse_int(v, 0, 255, &s.control);
  else if (name == "gamma") {
    char* end = nullptr;
    float g = std::strtof(v.c_str(), &end);
    ok = !v.empty() && *end == '\0' && g > 0 && g <= 10;
    if (ok) s.gamma = g;
  } else if (name == "colour-offset" || name == "color-offset") {
    int rgb[3];
    ok = parse_ints(v, 3, -255, 255, rgb);
    if (ok)
      for (int c = 0; c < 3; ++c) s.colour_offset[c] = rgb[c];
  } else if (name == "scale-mode") {
    int m = 0;
    ok = parse_int(v, 0, 2, &m);
    if (ok) s.scale_mode = m;
  } else if (name == "bw") s.bw = true;
  else if (name == "raw-display") s.raw_display = true;
  else if (name == "clear-view") s.clear_view = true;
  else if (name == "upside-down") s.upside_down = true;
  else {
    *taken = false;
    return true;
  }
  if (!ok) *error = "bad value for --" + name + ": '" + v + "'";
  return ok;
}

CapInfo cap_info(const Settings& s, std::uint8_t* buffer) {
  CapInfo info{};
  info.Buffer = buffer;
  info.Width = s.width;
  info.Height = s.height;
  info.OffsetH = s.offset_h;
  info.OffsetV = s.offset_v;
  info.Exposure = s.exposure;
  for (int c = 0; c < 3; ++c) info.Gain[c] = static_cast<std::uint8_t>(s.gain[c]);
  info.Control = static_cast<std::uint8_t>(s.control);
  return info;
}

int apply_processing(KelmHandle h, const Settings& s) {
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
  char line[512];
  std::snprintf(line, sizeof line,
                "resolution %dx%d, offset %d,%d, exposure %d, gain %d,%d,%d, control 0x%02x, "
                "gamma %s, colour offsets %s, display:%s%s%s%s, scale mode %d",
                s.width, s.height, s.offset_h, s.offset_v, s.exposure, s.gain[0], s.gain[1],
                s.gain[2], s.control, s.gamma ? std::to_string(*s.gamma).c_str() : "off",
                s.colour_offset[0]
                    ? (std::to_string(*s.colour_offset[0]) + "," + std::to_string(*s.colour_offset[1]) +
                       "," + std::to_string(*s.colour_offset[2]))
                          .c_str()
                    : "off",
                s.bw ? " bw" : "", s.raw_display ? " raw" : "", s.clear_view ? " clear-view" : "",
                s.upside_down ? " upside-down" : "",
                s.scale_mode.value_or(0));
  std::string out = line;
  if (!s.bw && !s.raw_display && !s.clear_view && !s.upside_down) {
    std::size_t at = out.find("display:");
    out.insert(at + 8, " colour");
  }
  return out;
}

}  // namespace kelmcap
