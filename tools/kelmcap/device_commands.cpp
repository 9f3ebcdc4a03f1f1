// Commands that talk to the device without a live view: list, show, registers, focus, light.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "commands.h"
#include "session.h"
#include "status_text.h"

namespace kelmcap {

int fail(const std::string& what, int status) {
  std::fprintf(stderr, "kelmcap: error: %s: %s (status %d)\n", what.c_str(), status_text(status), status);
  return kExitFailed;
}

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

bool parse_number(const std::string& text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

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

int run_register(const Settings& s, const CommandOptions& o) {
  long reg = 0, value = 0;
  if (o.args.empty() || o.args.size() > 2 || !parse_number(o.args[0], 0, 255, &reg) ||
      (o.args.size() == 2 && !parse_number(o.args[1], 0, 0xFFFF, &value))) {
    std::fprintf(stderr, "kelmcap: usage: kelmcap reg REGISTER [VALUE]\n");
    return kExitUsage;
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  std::uint16_t v = static_cast<std::uint16_t>(value);
  const bool write = o.args.size() == 2;
  if (int r = KelmRegOperation(session->handle(), int32_t(reg), &v, write); r != KELM_OK)
    return fail(write ? "writing the register" : "reading the register", r);
  std::printf("register %ld = %u (0x%04x)\n", reg, v, v);
  return kExitOk;
}

int run_focus_move(const Settings& s, const CommandOptions& o) {
  long steps = 0;
  if (o.args.empty() || o.args.size() > 2 || !parse_number(o.args[0], 0, 255, &steps) ||
      (o.args.size() == 2 && o.args[1] != "forward" && o.args[1] != "backward")) {
    std::fprintf(stderr, "kelmcap: usage: kelmcap focus-move STEPS [forward|backward]\n");
    return kExitUsage;
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  const int direction = o.args.size() == 2 && o.args[1] == "backward" ? 1 : 0;
  if (int r = KelmAutoFocus(session->handle(), int32_t(steps), direction); r != KELM_OK)
    return fail("moving the focus", r);
  std::printf("focus moved %ld steps %s\n", steps, direction ? "backward" : "forward");
  return kExitOk;
}

int run_led(const Settings& s, const CommandOptions& o) {
  long level = 0;
  if (o.args.size() != 1 || !parse_number(o.args[0], 0, 10, &level)) {
    std::fprintf(stderr, "kelmcap: usage: kelmcap led LEVEL (0..10)\n");
    return kExitUsage;
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;
  if (int r = KelmLedControl(session->handle(), int32_t(level)); r != KELM_OK)
    return fail("setting the light", r);
  std::printf("light level %ld\n", level);
  return kExitOk;
}

}  // namespace kelmcap
