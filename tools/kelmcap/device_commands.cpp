// Commands that talk to the device without a live view: list, show, registers, focus, light.
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "numbers.h"
#include "session.h"
#include "status_text.h"

namespace kelmcap {

// Prints the library's text for the status next to its number, and always gives exit status 1.
int fail(const std::string& what, int status) {
  std::fprintf(stderr, "kelmcap: error: %s: %s (status %d)\n", what.c_str(), status_text(status), status);
  return kExitFailed;
}

int error_exit(int code, const std::string& message) {
  std::fprintf(stderr, "kelmcap: error: %s\n", message.c_str());
  return code;
}

// A bare name such as "a.bmp" has no parent and is accepted as the current folder. The error_code
// form makes a failing check count as missing instead of throwing. For example, "out/a.bmp"
// without "out" is refused.
std::string missing_folder(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (folder.empty() || std::filesystem::is_directory(folder, ec)) return "";
  return "cannot write " + path + ": the folder " + folder.string() + " does not exist";
}

// *exit_code is written only on failure, so callers set kExitOk before calling.
std::unique_ptr<Session> open_or_report(const Settings& s, int* exit_code) {
  std::string error;
  auto session = Session::open(s, &error);
  if (!session) {
    std::fprintf(stderr, "kelmcap: error: %s\n", error.c_str());
    *exit_code = kExitNoCamera;
  }
  return session;
}

namespace {

// Prints the reason and then the command's usage line, and gives exit status 2.
int usage(const char* text, const std::string& why) {
  return error_exit(kExitUsage, why + "\nusage: " + text);
}

}  // namespace

// The loop ends at the first KelmInitialize that fails, releasing any handle that call still set.
// Every handle opened before then stays open until the loop has ended.
int run_list(const Settings& s, const CommandOptions&) {
  // Open every free camera in turn, then let them all go.
  std::vector<KelmHandle> handles;
  CapInfo info = cap_info(s, nullptr);
  for (;;) {
    KelmHandle h = nullptr;
    int index = -1;
    if (KelmInitialize("kelmcap", &index, &info, &h) != KELM_OK) {
      if (h) KelmUninitialize(&h);
      break;
    }
    // The zeroed buffer reads as empty when nothing is written to it, which prints "(no serial)".
    char serial[64] = {};
    KelmGetSerialsNum(h, serial);
    std::printf("%d\t%s\n", index, serial[0] ? serial : "(no serial)");
    handles.push_back(h);
  }
  for (KelmHandle& h : handles) KelmUninitialize(&h);
  if (handles.empty()) {
    std::fprintf(stderr, "kelmcap: no free camera found (KELM_TRACE=1 shows why)\n");
    return kExitNoCamera;
  }
  return kExitOk;
}

int run_show(const Settings& s, const CommandOptions&) {
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  std::printf("camera %d, serial %s\n", session->index(), session->serial().c_str());
  std::printf("settings: %s\n", describe(s).c_str());
  std::uint16_t oh = 0, ov = 0, w = 0, h = 0;
  if (int r = KelmSizeCalibration(session->handle(), &oh, &ov, &w, &h, 0); r != KELM_OK)
    return fail("reading the sensor window", r);
  std::printf("sensor window registers: offset %u,%u size %ux%u\n", oh, ov, w, h);
  return kExitOk;
}

// Arguments are checked before the camera is opened, so a usage error never touches the device.
// One argument reads the register and two write it. v is printed after the call, so a read shows
// whatever the call stored there.
int run_register(const Settings& s, const CommandOptions& o) {
  static const char kText[] = "kelmcap reg REGISTER [VALUE]  (register 0..255, value 0..65535)";
  if (o.args.empty() || o.args.size() > 2) return usage(kText, "reg takes a register and an optional value");
  std::string error;
  const auto reg = parse_whole("the register", o.args[0], 0, 255, &error);
  if (!reg) return usage(kText, error);
  std::optional<long> value;
  // The assignment parses the value, and a failed parse leaves the optional empty and goes
  // straight to the usage error.
  if (o.args.size() == 2 && !(value = parse_whole("the value", o.args[1], 0, 0xFFFF, &error)))
    return usage(kText, error);
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  std::uint16_t v = static_cast<std::uint16_t>(value.value_or(0));
  if (int r = KelmRegOperation(session->handle(), int32_t(*reg), &v, value.has_value()); r != KELM_OK)
    return fail(value ? "writing the register" : "reading the register", r);
  std::printf("register %ld = %u (0x%04x)\n", *reg, v, v);
  return kExitOk;
}

// For example, "-10" moves 10 steps backward and "10 backward" does the same. "-10 forward" and
// "0" are refused, all before the camera is opened.
int run_focus_move(const Settings& s, const CommandOptions& o) {
  static const char kText[] =
      "kelmcap focus-move STEPS [forward|backward]  (1..255 steps; -255..-1 move backward)";
  if (o.args.empty() || o.args.size() > 2) return usage(kText, "focus-move takes a step count");
  std::string error;
  const auto steps = parse_whole("the step count", o.args[0], -255, 255, &error);
  if (!steps || *steps == 0) return usage(kText, steps ? "the step count must not be 0" : error);
  bool backward = *steps < 0;
  if (o.args.size() == 2) {
    if (o.args[1] != "forward" && o.args[1] != "backward")
      return usage(kText, "the direction is forward or backward, not '" + o.args[1] + "'");
    if (backward) return usage(kText, "a negative step count already moves backward");
    backward = o.args[1] == "backward";
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  // The step count is passed as a magnitude, with the direction passed separately as 1 for
  // backward.
  const long count = *steps < 0 ? -*steps : *steps;
  if (int r = KelmAutoFocus(session->handle(), int32_t(count), backward ? 1 : 0); r != KELM_OK)
    return fail("moving the focus", r);
  std::printf("focus moved %ld steps %s\n", count, backward ? "backward" : "forward");
  return kExitOk;
}

// Takes exactly one level in 0..10, checked before the camera is opened.
int run_led(const Settings& s, const CommandOptions& o) {
  static const char kText[] = "kelmcap led LEVEL  (0..10)";
  if (o.args.size() != 1) return usage(kText, "led takes one level");
  std::string error;
  const auto level = parse_whole("the light level", o.args[0], 0, 10, &error);
  if (!level) return usage(kText, error);
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  if (int r = KelmLedControl(session->handle(), int32_t(*level)); r != KELM_OK)
    return fail("setting the light", r);
  std::printf("light level %ld\n", *level);
  return kExitOk;
}

}  // namespace kelmcap
