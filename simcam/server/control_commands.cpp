/*
 * Turns one control line into an action on one simulated camera and a text answer. The line is
 * split on whitespace, and the second word must give a camera index. Each command is matched on
 * its name and its exact word count; any other line gets an error that echoes it. Answers start
 * with ok or error:, or carry the requested state or dump.
 */
#include "control_commands.h"

#include <charconv>
#include <cstdio>
#include <sstream>

#include "camera_protocol.h"

namespace kelm::sim {
namespace {

bool to_int(const std::string& s, int* out) {
  // The whole string must parse, so "3x" and an empty string are refused, while "-1" parses and is
  // left to the caller's range checks.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

bool fault_kind(const std::string& s, Fault* out) {
  static const std::pair<const char*, Fault> kKinds[] = {
      {"none", Fault::None},         {"timeout", Fault::Timeout}, {"drop", Fault::Drop},
      {"truncate", Fault::Truncate}, {"oversize", Fault::Oversize}, {"garbage", Fault::Garbage}};
  for (auto& [name, kind] : kKinds) {
    if (s == name) {
      *out = kind;
      return true;
    }
  }
  return false;
}

std::string state_of(CameraServer& cam) {
  DeviceModel& m = cam.model();
  std::ostringstream o;
  // The booleans print as 0 or 1 because the stream is left without boolalpha.
  o << "focus=" << m.focus_position() << " focus_at=" << m.in_focus_position()
    << " led=" << m.led_level() << " armed=" << m.card_detection_armed()
    << " card=" << m.card_present() << " cards=" << m.cards_triggered();
  for (std::uint8_t r : {proto::kRegOffsetH, proto::kRegOffsetV, proto::kRegWidth,
                         proto::kRegHeight})
    o << " reg" << int(r) << "=" << m.register_value(r);
  o << " plugged=" << cam.plugged() << " client=" << cam.client_connected()
    << " serial=" << m.serial();
  return o.str();
}

std::string hex_dump(const std::vector<std::vector<std::uint8_t>>& packets) {
  std::string out;
  char buf[4];
  for (const auto& p : packets) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      // Each byte becomes two hex digits, with a space before every byte but the first; buf holds
      // " ff" plus its terminator.
      std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", p[i]);
      out += buf;
    }
    out += '\n';
  }
  // Each packet gets one line and the final newline is dropped; no packets at all gives (none).
  return out.empty() ? "(none)" : out.substr(0, out.size() - 1);
}

}  // namespace

std::string execute_control(const std::string& line,
                            const std::vector<std::unique_ptr<CameraServer>>& cameras) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  if (w.empty()) return "error: empty command";
  const std::string& cmd = w[0];
  int index = -1;
  if (w.size() < 2 || !to_int(w[1], &index)) return "error: " + cmd + " needs a camera index";
  if (index < 0 || std::size_t(index) >= cameras.size())
    return "error: no camera " + w[1];
  CameraServer& cam = *cameras[std::size_t(index)];
  DeviceModel& m = cam.model();

  if (cmd == "card" && w.size() == 2) {
    m.trigger_card();
    return "ok card " + std::to_string(m.cards_triggered());
  }
  // Both block for as long as the camera server waits on its serving thread before answering.
  if (cmd == "unplug" && w.size() == 2) return cam.unplug() ? "ok" : "error: unplug timed out";
  if (cmd == "replug" && w.size() == 2) return cam.replug() ? "ok" : "error: replug failed";
  if (cmd == "state" && w.size() == 2) return state_of(cam);
  if (cmd == "fault" && w.size() == 4) {
    Fault kind;
    int n = 0;
    if (!fault_kind(w[2], &kind)) return "error: unknown fault " + w[2];
    if (!to_int(w[3], &n) || n < 0) return "error: bad count " + w[3];
    m.inject_fault(kind, n);
    return "ok";
  }
  if (cmd == "record" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
    m.set_recording(w[2] == "on");
    return "ok";
  }
  if (cmd == "recorded" && w.size() == 2) return hex_dump(m.recorded());
  return "error: unknown command: " + line;
}

}  // namespace kelm::sim
