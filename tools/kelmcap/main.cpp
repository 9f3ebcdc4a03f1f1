// kelmcap: the camera library from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "settings.h"

namespace {

using namespace kelmcap;

const char kUsage[] = R"(usage: kelmcap [OPTIONS] COMMAND [ARGS]

Commands:
  list                       cameras with their index and serial
  show                       the settings and the camera's sensor-window registers
  still                      take pictures (--count, --format, --quality, --output)
  record                     record an AVI from the live view (--seconds or --frames, --output)
  rate                       measure the live frame rate and the frame latency (--seconds)
  awb | ae                   run white balance or auto exposure and print the result (--target)
  focus                      run the focus search on the live view (--seconds)
  reg REGISTER [VALUE]       read or write a device register
  focus-move STEPS [forward|backward]
  led LEVEL                  light level 0..10
  demo                       a still, a JPEG and a 3-second AVI into --output (a folder)

Capture settings:
  --camera N                 camera index (default: the first free one)
  --resolution WxH|0..4      800x600 (default), 1024x768, 1280x1024, 1600x1200, 2048x1536
  --offset X,Y               sensor window offset
  --exposure N               exposure (default 50)
  --gain R,G,B               gains 0..255 (default 44,44,44)
  --control BYTE             device control bits
  --gamma G                  gamma table on, with G (e.g. 1.8)
  --colour-offset R,G,B      colour offsets -255..255, on
  --bw --raw-display --clear-view --upside-down   display options
  --scale-mode 0..2          sensor scale mode

Command options:
  -n, --count N              pictures to take (still)
  --format bmp|jpeg|raw      picture format (still; default bmp)
  --quality Q                JPEG quality 1..100 (default 75)
  -o, --output NAME          file name or pattern (%04d takes the number), AVI file, or folder
  --seconds S, --frames N    duration
  --target T                 target level 1..255 (default 180)
  -q, --quiet                no progress or file lines
  -h, --help                 this text

Exit status: 0 done, 1 the library refused (the message says why), 2 bad arguments, 3 no camera.
Simulated cameras are found in $KELM_DEVICE_DIR; real ones need their ids in $KELM_USB_IDS.
)";

bool parse_count(const std::string& v, int lo, int hi, int* out) {
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || n < lo || n > hi) return false;
  *out = int(n);
  return true;
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "kelmcap: error: %s\n(kelmcap --help lists the commands and options)\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  CommandOptions options;
  std::string command;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") {
      if (command.empty()) command = arg;
      else options.args.push_back(arg);
      continue;
    }
    // "-n 3", "--name value", "--name=value"
    std::string name = arg == "-n" ? "count" : arg == "-o" ? "output" : arg.substr(arg[1] == '-' ? 2 : 1);
    std::string value;
    bool has_value = false;
    if (std::size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const bool command_option = name == "count" || name == "format" || name == "quality" ||
                                name == "output" || name == "seconds" || name == "frames" ||
                                name == "target";
    const bool needs_value = command_option || setting_takes_value(name);
    if (needs_value && !has_value) {
      if (i + 1 >= argc) return usage_error("--" + name + " needs a value");
      value = argv[++i];
    }
    if (command_option) {
      bool ok = true;
      if (name == "count") ok = parse_count(value, 1, 100000, &options.count);
      else if (name == "quality") ok = parse_count(value, 1, 100, &options.quality);
      else if (name == "frames") ok = parse_count(value, 1, 100000000, &options.frames);
      else if (name == "target") ok = parse_count(value, 1, 255, &options.target);
      else if (name == "format") options.format = value;
      else if (name == "output") options.output = value;
      else if (name == "seconds") {
        char* end = nullptr;
        options.seconds = std::strtod(value.c_str(), &end);
        ok = !value.empty() && *end == '\0' && options.seconds > 0 && options.seconds < 1e6;
      }
      if (!ok) return usage_error("bad value for --" + name + ": '" + value + "'");
      continue;
    }
    bool taken = false;
    std::string error;
    if (!parse_setting(settings, name, value, &taken, &error)) return usage_error(error);
    if (!taken) return usage_error("unknown option " + arg);
  }

  if (command.empty()) return usage_error("no command given");
  struct Entry {
    const char* name;
    int (*run)(const Settings&, const CommandOptions&);
  };
  static const Entry commands[] = {
      {"list", run_list},   {"show", run_show},   {"still", run_still},  {"record", run_record},
      {"rate", run_rate},   {"awb", run_awb},     {"ae", run_ae},        {"focus", run_focus},
      {"reg", run_register}, {"focus-move", run_focus_move}, {"led", run_led}, {"demo", run_demo},
  };
  for (const Entry& e : commands)
    if (command == e.name) return e.run(settings, options);
  return usage_error("unknown command '" + command + "'");
}
