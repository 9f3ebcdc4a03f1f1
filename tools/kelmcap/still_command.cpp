// kelmcap still: N pictures as BMP, JPEG or raw BMP with numbered names that never replace an
// earlier picture unless asked to.
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands.h"
#include "interrupt.h"
#include "session.h"
#include "still_names.h"

namespace kelmcap {

// The name pattern and format are checked before the camera opens, so usage mistakes cost no
// device open. With no --output, --format jpeg gives "kelm-%04d.jpg" and anything else gives
// "kelm-%04d.bmp".
int run_still(const Settings& s, const CommandOptions& o) {
  std::string error;
  const std::string pattern = !o.output.empty()
                                  ? o.output
                                  : o.format.value_or("bmp") == "jpeg" ? "kelm-%04d.jpg" : "kelm-%04d.bmp";
  if (!valid_pattern(pattern))
    return error_exit(kExitUsage, "the output name may hold one %d (or %04d) and no other %");
  const std::string format = still_format(pattern, o.format.value_or(""), &error);
  if (format.empty()) return error_exit(kExitUsage, error);

  if (const std::string missing = missing_folder(pattern); !missing.empty())
    return error_exit(kExitFailed, missing);

  // "single" means one picture to a name without %, which is written exactly as given. Otherwise
  // the numbering continues after the highest existing file, or restarts at 1 with --overwrite.
  // For example, with kelm-0007.bmp present and a count of 3, the pictures become 8, 9 and 10.
  const bool single = o.count == 1 && pattern.find('%') == std::string::npos;
  std::error_code ec;
  if (single && !o.overwrite && std::filesystem::exists(pattern, ec))
    return error_exit(kExitUsage, pattern + " exists: give another name, or --overwrite to replace it");
  const int first = single || o.overwrite ? 1 : highest_existing_number(pattern) + 1;
  // 999999999 is the largest nine-digit number, which is the most that highest_existing_number
  // reads back.
  if (!single && first + o.count - 1 > 999999999)
    return error_exit(kExitUsage, "the numbers of " + pattern + " are used up");

  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;

  for (int i = 0; i < o.count; ++i) {
    // The interrupt is checked only between pictures, so a capture in progress completes first.
    if (interrupt_signal() != 0) {
      std::fprintf(stderr, "kelmcap: interrupted by %s after %d of %d pictures\n", interrupt_name(), i,
                   o.count);
      return interrupted_exit_status();
    }
    const std::string name = single ? pattern : numbered_name(pattern, first + i);
    int r;
    if (format == "bmp")
      r = KelmGetRgbFrameToBmp(session->handle(), &session->info(), nullptr, name.c_str());
    else if (format == "jpeg")
      r = KelmGetRgbFrameToJpeg(session->handle(), &session->info(), nullptr, name.c_str(), o.quality);
    else
      r = KelmGetRawFrameToBmp(session->handle(), &session->info(), name.c_str());
    if (r != KELM_OK) {
      // Pictures already written stay on disk, and their count is reported before the failure.
      if (i > 0) std::fprintf(stderr, "kelmcap: %d of %d pictures taken\n", i, o.count);
      return fail("capturing " + name, r);
    }
    if (!o.quiet) std::printf("%s\n", name.c_str());
    // Each name is flushed as it is printed, so a reading pipe sees every picture at once.
    std::fflush(stdout);
  }
  return kExitOk;
}

}  // namespace kelmcap
