// kelmcap's commands. Each returns the process exit status and prints one clear line on failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings.h"

namespace kelmcap {

// 130 and 143 (128 + the signal) come from interrupted commands, see interrupt.h.
enum Exit { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNoCamera = 3 };

struct CommandOptions {
  int count = 1;                      // still: pictures to take
  std::optional<std::string> format;  // still: bmp, jpeg, raw (default: from the name, else bmp)
  int quality = 75;                   // still: JPEG quality
  std::string output;                 // still: name pattern; record: AVI file; demo: folder
  bool overwrite = false;             // still, record: replace existing files
  double seconds = 0;                 // record, rate, focus: duration
  int frames = 0;                     // record: frame count
  int target = 180;                   // awb, ae: target level
  bool quiet = false;                 // no progress line
  std::vector<std::string> args;
};

int run_list(const Settings& s, const CommandOptions& o);
int run_show(const Settings& s, const CommandOptions& o);
int run_still(const Settings& s, const CommandOptions& o);
int run_record(const Settings& s, const CommandOptions& o);
int run_rate(const Settings& s, const CommandOptions& o);
int run_awb(const Settings& s, const CommandOptions& o);
int run_ae(const Settings& s, const CommandOptions& o);
int run_focus(const Settings& s, const CommandOptions& o);
int run_register(const Settings& s, const CommandOptions& o);
int run_focus_move(const Settings& s, const CommandOptions& o);
int run_led(const Settings& s, const CommandOptions& o);
int run_demo(const Settings& s, const CommandOptions& o);

class Session;
// Opens the camera the settings name; prints why not and sets *exit_code on failure.
std::unique_ptr<Session> open_or_report(const Settings& s, int* exit_code);
// Opens the camera and starts its live view; prints why not and sets *exit_code on failure.
std::unique_ptr<Session> open_streaming(const Settings& s, int* exit_code);

// "kelmcap: error: <what>: <status text> (status N)" on stderr; returns kExitFailed.
int fail(const std::string& what, int status);
// Empty when the folder `path` goes into exists, else why not (before the camera is troubled).
std::string missing_folder(const std::string& path);

// "kelmcap: error: <message>" on stderr; returns `code`.
int error_exit(int code, const std::string& message);

}  // namespace kelmcap
