/*
 * Turns kelmcap's arguments into a CommandLine. getopt_long runs in in-order mode, so options and
 * bare words may be mixed. apply() range-checks each option value through the numbers.h parsers
 * and stores it in the capture settings or command options. Bare words and negative numbers are
 * gathered in order: the first becomes the command and the rest its arguments. Help ends parsing
 * at once, and otherwise the final sensor-window check decides the result.
 */
#include "arguments.h"

#include <getopt.h>

#include <cstring>

#include "numbers.h"

namespace kelmcap {

// The counts, camera, exposure, gains, control, quality, scale mode and target ranges quoted here
// are the bounds apply() passes to the parsers, so a change to one needs the other.
const char kUsage[] = R"(usage: kelmcap [OPTIONS] COMMAND [ARGS]

Commands:
  list                       cameras with their index and serial
  show                       the settings and the camera's sensor-window registers
  still                      take pictures (--count, --format, --quality, --output)
  record                     record an AVI from the live view (--seconds or --frames, --output)
  rate                       measure the live frame rate and the frame latency (--seconds)
  awb | ae                   run white balance or auto exposure and print the result (--target)
  focus                      run the focus search on the live view (at most --seconds, default 10)
  reg REGISTER [VALUE]       read or write a device register (0..255, value 0..65535)
  focus-move STEPS [forward|backward]   1..255 steps; negative steps move backward
  led LEVEL                  light level 0..10
  demo                       a still, a JPEG and a 3-second AVI into --output (a folder)

Capture settings:
  --camera N                 camera index 0..63 (default: the first free one)
  --resolution WxH|0..4      800x600 (default), 1024x768, 1280x1024, 1600x1200, 2048x1536
  --offset X,Y               sensor window offset (the window must stay on the 2048x1536 sensor)
  --exposure N               exposure 0..1000000 (default 50)
  --gain R,G,B               gains 0..255 (default 44,44,44)
  --control BYTE             device control bits 0..255
  --gamma G                  gamma table on, with G (above 0, at most 10; e.g. 1.8)
  --colour-offset R,G,B      colour offsets -255..255, on
  --bw --raw-display --clear-view --upside-down   display options
  --scale-mode 0..2          sensor scale mode

Command options:
  -n, --count N              pictures to take (still; 1..100000)
  --format bmp|jpeg|raw      picture format (still; default: from the name's .bmp/.jpg/.jpeg, else bmp)
  --quality Q                JPEG quality 1..100 (default 75)
  -o, --output NAME          file name or pattern (%04d takes the number), AVI file, or folder;
                             relative names are taken from the current folder
  --overwrite                replace existing files (still numbering then starts at 1)
  --seconds S, --frames N    duration
  --target T                 target level 1..255 (default 180)
  -q, --quiet                no progress or file lines
  -h, --help                 this text

Numbers are decimal ("010" is ten). Existing pictures are kept: numbering continues after the
highest number in use, and a single name or an AVI file that exists is refused.

Exit status: 0 done, 1 the library refused or a file could not be written (the message says
why), 2 bad arguments, 3 no camera (or the camera was lost while recording),
130/143 interrupted by Ctrl-C/SIGTERM (a recording is closed whole first).
Simulated cameras are found in $KELM_DEVICE_DIR; real ones need their ids in $KELM_USB_IDS.
)";

namespace {

// Short options use their letter as id, so "-n" and "--count" reach apply() as the same value.
// Long-only ids start at 256, above any char, so they cannot collide with a letter or with
// getopt's returns of 1, '?' and ':'.
enum OptionId : int {
  kCount = 'n',
  kOutput = 'o',
  kQuiet = 'q',
  kHelp = 'h',
  kCamera = 256,
  kResolution,
  kOffset,
  kExposure,
  kGain,
  kControl,
  kGamma,
  kColourOffset,
  kBw,
  kRawDisplay,
  kClearView,
  kUpsideDown,
  kScaleMode,
  kFormat,
  kQuality,
  kOverwrite,
  kSeconds,
  kFrames,
  kTarget,
};

// Both spellings of colour-offset map to one id. The null entry ends the table, and option_name's
// loop skips it through its name check.
const option kOptions[] = {
    {"count", required_argument, nullptr, kCount},
    {"output", required_argument, nullptr, kOutput},
    {"quiet", no_argument, nullptr, kQuiet},
    {"help", no_argument, nullptr, kHelp},
    {"camera", required_argument, nullptr, kCamera},
    {"resolution", required_argument, nullptr, kResolution},
    {"offset", required_argument, nullptr, kOffset},
    {"exposure", required_argument, nullptr, kExposure},
    {"gain", required_argument, nullptr, kGain},
    {"control", required_argument, nullptr, kControl},
    {"gamma", required_argument, nullptr, kGamma},
    {"colour-offset", required_argument, nullptr, kColourOffset},
    {"color-offset", required_argument, nullptr, kColourOffset},
    {"bw", no_argument, nullptr, kBw},
    {"raw-display", no_argument, nullptr, kRawDisplay},
    {"clear-view", no_argument, nullptr, kClearView},
    {"upside-down", no_argument, nullptr, kUpsideDown},
    {"scale-mode", required_argument, nullptr, kScaleMode},
    {"format", required_argument, nullptr, kFormat},
    {"quality", required_argument, nullptr, kQuality},
    {"overwrite", no_argument, nullptr, kOverwrite},
    {"seconds", required_argument, nullptr, kSeconds},
    {"frames", required_argument, nullptr, kFrames},
    {"target", required_argument, nullptr, kTarget},
    {nullptr, 0, nullptr, 0},
};

// "-" first: arguments come back in order (code 1) so negative numbers can be told from options;
// ":" next: a missing value is reported as ':' rather than printed by getopt.
constexpr char kShortOptions[] = "-:n:o:qh";

// True for "-" followed by a digit, such as "-10". "-n", "--" and "-" are not negative numbers. An
// empty string stops at its first character.
bool negative_number(const char* arg) {
  return arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9';
}

// Writes the parsed value only when there is one, so a bad value leaves the default untouched.
// Returns whether parsing succeeded.
template <typename T>
bool store(std::optional<T> value, T* out) {
  if (value) *out = *value;
  return value.has_value();
}

// Applies one option with its value; false with *error set when the value is bad.
bool apply(int id, const std::string& name, const std::string& v, CommandLine* c, std::string* error) {
  Settings& s = c->settings;
  CommandOptions& o = c->options;
  switch (id) {
    case kCount: return store<int>(parse_whole(name, v, 1, 100000, error), &o.count);
    case kOutput: o.output = v; return true;
    case kQuiet: o.quiet = true; return true;
    case kCamera: return store<int>(parse_whole(name, v, 0, 63, error), &s.camera);
    case kResolution: return parse_resolution(v, &s.width, &s.height, error);
    // Both coordinates are bounded by the sensor width alone. Whether the whole window fits,
    // vertically too, is checked after parsing by window_on_sensor.
    case kOffset: {
      int xy[2];
      if (!parse_whole_list(name, v, 2, 0, kSensorWidth - 2, xy, error)) return false;
      s.offset_h = xy[0];
      s.offset_v = xy[1];
      return true;
    }
    case kExposure: return store<int>(parse_whole(name, v, 0, 1000000, error), &s.exposure);
    case kGain: return parse_whole_list(name, v, 3, 0, 255, s.gain, error);
    case kControl: return store<int>(parse_whole(name, v, 0, 255, error), &s.control);
    // The range is checked as a double and then stored as a float.
    case kGamma: {
      const auto g = parse_real(name, v, 0, 10, error);
      if (g) s.gamma = float(*g);
      return g.has_value();
    }
    case kColourOffset: {
      int rgb[3];
      if (!parse_whole_list(name, v, 3, -255, 255, rgb, error)) return false;
      for (int i = 0; i < 3; ++i) s.colour_offset[i] = rgb[i];
      return true;
    }
    case kBw: s.bw = true; return true;
    case kRawDisplay: s.raw_display = true; return true;
    case kClearView: s.clear_view = true; return true;
    case kUpsideDown: s.upside_down = true; return true;
    case kScaleMode: {
      const auto m = parse_whole(name, v, 0, 2, error);
      if (m) s.scale_mode = int(*m);
      return m.has_value();
    }
    // Only these three spellings are accepted, compared exactly, so "BMP" or "jpg" is refused.
    case kFormat:
      if (v != "bmp" && v != "jpeg" && v != "raw") {
        *error = "--format must be bmp, jpeg or raw, not '" + v + "'";
        return false;
      }
      o.format = v;
      return true;
    case kQuality: return store<int>(parse_whole(name, v, 1, 100, error), &o.quality);
    case kOverwrite: o.overwrite = true; return true;
    case kSeconds: return store<double>(parse_real(name, v, 0, 1e6, error), &o.seconds);
    case kFrames: return store<int>(parse_whole(name, v, 1, 100000000, error), &o.frames);
    case kTarget: return store<int>(parse_whole(name, v, 1, 255, error), &o.target);
  }
  *error = "unknown option " + name;
  return false;
}

// A long form gives its own spelling through long_index. A short form leaves long_index at -1, so
// the table is searched and "-n" is reported as "--count". Only an id missing from the table is
// reported as a single letter.
std::string option_name(int id, int long_index) {
  if (long_index >= 0) return std::string("--") + kOptions[long_index].name;
  for (const option& opt : kOptions)
    if (opt.val == id && opt.name) return std::string("--") + opt.name;
  return std::string("-") + char(id);
}

}  // namespace

bool parse_command_line(int argc, char** argv, CommandLine* out, std::string* error) {
  *out = CommandLine{};
  std::vector<std::string> positional;
  // opterr = 0 on the next line keeps getopt from printing unknown options itself; every error
  // goes out through *error.
  optind = 0;  // full re-initialisation, so the parser may run more than once in a process
  opterr = 0;
  for (;;) {
    // getopt would read "-10" as the short options 1 and 0, so such a word is taken as positional
    // first. On the first pass optind is still 0, so this check applies only from the second word
    // on.
    if (optind > 0 && optind < argc && negative_number(argv[optind])) {
      positional.push_back(argv[optind++]);
      continue;
    }
    int long_index = -1;
    const int id = getopt_long(argc, argv, kShortOptions, kOptions, &long_index);
    if (id == -1) break;
    // In-order mode returns each non-option word as code 1, with the word in optarg.
    if (id == 1) {
      positional.push_back(optarg);
      continue;
    }
    // For an unknown short letter optopt holds it. Otherwise the whole word is taken from
    // argv[optind - 1], the word getopt just consumed.
    if (id == '?') {
      const std::string arg = optopt != 0 ? std::string("-") + char(optopt) : argv[optind - 1];
      *error = "unknown option " + arg;
      return false;
    }
    // The leading ':' in kShortOptions makes getopt return ':' for a missing value. argv[optind -
    // 1] is then the option word itself.
    if (id == ':') {
      *error = std::string(argv[optind - 1]) + " needs a value";
      return false;
    }
    // Help returns at once, so any options after it are never checked and the command stays empty.
    if (id == kHelp) {
      out->help = true;
      return true;
    }
    // Options without a value have a null optarg and are passed an empty string.
    if (!apply(id, option_name(id, long_index), optarg ? optarg : "", out, error)) return false;
  }
  // In in-order mode getopt stops early only at "--". Everything after it is positional even if it
  // looks like an option.
  for (int i = optind; i < argc; ++i) positional.push_back(argv[i]);  // after "--"

  if (positional.empty()) {
    *error = "no command given";
    return false;
  }
  // For example, "--camera 1 focus-move -10" gives the command "focus-move" with the arguments
  // {"-10"}.
  out->command = positional.front();
  out->options.args.assign(positional.begin() + 1, positional.end());
  // The last check keeps the offset plus the resolution on the sensor. Its result and message
  // become the parser's result.
  return window_on_sensor(out->settings, error);
}

}  // namespace kelmcap
