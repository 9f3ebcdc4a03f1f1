/*
 * Turns the serving command line into ServerOptions with getopt_long, taking long options only and
 * range-checking every numeric argument before storing it. parse_server_options returns nullopt
 * with the message set both for --help and for errors, and *failed tells the two apart.
 * camera_config then derives each camera's ModelConfig from the shared template by giving it its
 * index, a suffixed serial and an offset seed.
 */
#include "options.h"

#include <getopt.h>

#include <charconv>
#include <cstdlib>

#include "camera_protocol.h"
#include "sim_wire.h"

namespace kelm::sim {
namespace {

// True only when the whole text is a decimal integer inside [lo, hi]; from_chars rejects a leading
// '+' or space, and "12x" stops at 'x' so end falls short. *out may still hold 12 after that false
// return.
bool parse_int(const char* text, long long lo, long long hi, long long* out) {
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size() && *out >= lo && *out <= hi;
}

// The two names are tried first; any other text must be a whole number from 1 to 2^40 bytes per
// second, so a bare "0" is refused and unlimited must be spelled out.
bool parse_bandwidth(const std::string& text, double* out) {
  if (text == "usb2") {
    *out = kUsb2BytesPerSecond;
    return true;
  }
  if (text == "unlimited") {
    *out = 0;
    return true;
  }
  long long v = 0;
  if (!parse_int(text.c_str(), 1, 1LL << 40, &v)) return false;
  *out = double(v);
  return true;
}

}  // namespace

std::string usage_text() {
  return "usage: kelm-simcam [OPTIONS]\n"
         "       kelm-simcam ctl [--dir DIR] COMMAND...\n"
         "Serves simulated cameras as Unix sockets DIR/usbscan<i>.\n"
         "  --dir DIR            device directory (default " + simwire::default_device_dir() + ")\n"
         "  --cameras N          number of cameras, 1..64 (default 1)\n"
         "  --scene chart|grey|FILE  what the cameras look at (PPM/PGM, BMP, JPEG, PNG)\n"
         "  --deterministic      the same request gives the same frame\n"
         "  --noise              temporal read noise\n"
         "  --hot-pixels N       N stuck-high pixels\n"
         "  --vignetting         brightness falls towards the sensor corners\n"
         "  --bandwidth B|usb2|unlimited  bulk IN rate in bytes/s (default usb2 = 40000000)\n"
         "  --focus-at POS       motor position of sharp focus, 0..1000 (default 200)\n"
         "  --focus-start POS    motor position at start (default 0)\n"
         "  --serial TEXT        serial of camera 0; camera i > 0 gets TEXT-i\n"
         "  --seed N             seed of the fixed patterns (hot pixels, noise table)\n"
         "  --exit-with-parent   end when the process that started it ends\n"
         "  --help               this text\n"
         "Control commands (kelm-simcam ctl): card I | unplug I | replug I |\n"
         "  fault I timeout|drop|truncate|oversize|garbage N | state I | record I on|off |\n"
         "  recorded I\n";
}

std::optional<ServerOptions> parse_server_options(int argc, char** argv, std::string* message,
                                                  bool* failed) {
  // The ids start at 256 so none equals '?', which getopt_long returns for an unknown option or a
  // missing argument.
  enum { kDir = 256, kCameras, kScene, kDeterministic, kNoise, kHot, kVignetting, kBandwidth,
         kFocusAt, kFocusStart, kSerial, kSeed, kExitWithParent, kHelp };
  static const option kLong[] = {
      {"dir", required_argument, nullptr, kDir},
      {"cameras", required_argument, nullptr, kCameras},
      {"scene", required_argument, nullptr, kScene},
      {"deterministic", no_argument, nullptr, kDeterministic},
      {"noise", no_argument, nullptr, kNoise},
      {"hot-pixels", required_argument, nullptr, kHot},
      {"vignetting", no_argument, nullptr, kVignetting},
      {"bandwidth", required_argument, nullptr, kBandwidth},
      {"focus-at", required_argument, nullptr, kFocusAt},
      {"focus-start", required_argument, nullptr, kFocusStart},
      {"serial", required_argument, nullptr, kSerial},
      {"seed", required_argument, nullptr, kSeed},
      {"exit-with-parent", no_argument, nullptr, kExitWithParent},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0}};

  ServerOptions o;
  o.dir = simwire::default_device_dir();
  *failed = false;
  auto fail = [&](const std::string& what) {
    *message = "kelm-simcam: " + what + "\n" + usage_text();
    *failed = true;
    return std::nullopt;
  };
  // Resetting optind lets the parser run more than once in one process; opterr = 0 silences
  // getopt's own message so the default branch alone reports.
  optind = 1;
  opterr = 0;
  long long v = 0;
  // The empty short-option string allows long options only; getopt_long also accepts an
  // unambiguous prefix such as --cam.
  for (int c; (c = getopt_long(argc, argv, "", kLong, nullptr)) != -1;) {
    switch (c) {
      case kDir: o.dir = optarg; break;
      case kCameras:
        // One camera per device index, from index 0 up to proto::kMaxDeviceIndex.
        if (!parse_int(optarg, 1, proto::kMaxDeviceIndex + 1, &v)) return fail("bad --cameras");
        o.cameras = int(v);
        break;
      case kScene: o.model.scene = optarg; break;
      case kDeterministic: o.model.deterministic = true; break;
      case kNoise: o.model.noise = true; break;
      case kHot:
        if (!parse_int(optarg, 0, 100000, &v)) return fail("bad --hot-pixels");
        o.model.hot_pixels = int(v);
        break;
      case kVignetting: o.model.vignetting = true; break;
      case kBandwidth:
        if (!parse_bandwidth(optarg, &o.bandwidth)) return fail("bad --bandwidth");
        break;
      case kFocusAt:
        if (!parse_int(optarg, kFocusMin, kFocusMax, &v)) return fail("bad --focus-at");
        o.model.focus_at = int(v);
        break;
      case kFocusStart:
        if (!parse_int(optarg, kFocusMin, kFocusMax, &v)) return fail("bad --focus-start");
        o.model.focus_start = int(v);
        break;
      case kSerial: o.model.serial = optarg; break;
      case kSeed:
        // Capping the seed at 2^62 keeps the base plus a camera index in camera_config far below
        // the uint64 limit.
        if (!parse_int(optarg, 0, (1LL << 62), &v)) return fail("bad --seed");
        o.model.seed = std::uint64_t(v);
        break;
      case kExitWithParent: o.exit_with_parent = true; break;
      case kHelp: *message = usage_text(); return std::nullopt;
      // argv[optind - 1] is the word getopt_long has just consumed, normally the option it
      // rejected.
      default: return fail(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // GNU getopt_long moves non-option words past optind, so any leftover word here is a positional
  // argument, which the server does not take.
  if (optind < argc) return fail(std::string("unexpected argument ") + argv[optind]);
  return o;
}

ModelConfig camera_config(const ServerOptions& options, int index) {
  ModelConfig c = options.model;
  c.index = index;
  // Appended piece by piece: GCC 12 takes "-" + std::string&& for overlapping copies
  // (-Wrestrict false positive, GCC bug 105329).
  if (!c.serial.empty() && index > 0) c.serial.append("-").append(std::to_string(index));
  // Base seed 7 gives cameras 0, 1, 2 the seeds 7, 8, 9.
  c.seed = options.model.seed + std::uint64_t(index);
  return c;
}

}  // namespace kelm::sim
