// kelmcap still: N pictures as BMP, JPEG or raw BMP with numbered names.
#include <cstdio>
#include <string>

#include "commands.h"
#include "session.h"

namespace kelmcap {

namespace {

// "name-%04d.ext" patterns take the number; a plain name gets "-NNNN" before its extension.
std::string numbered(const std::string& pattern, int n) {
  if (pattern.find('%') != std::string::npos) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, pattern.c_str(), n);
    return buf;
  }
  char number[16];
  std::snprintf(number, sizeof number, "-%04d", n);
  const std::size_t slash = pattern.rfind('/');
  const std::size_t dot = pattern.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return pattern + number;
  return pattern.substr(0, dot) + number + pattern.substr(dot);
}

bool valid_pattern(const std::string& p) {
  const std::size_t at = p.find('%');
  if (at == std::string::npos) return true;
  // Exactly one integer conversion, so the name cannot read stray arguments.
  std::size_t end = p.find_first_not_of("0123456789", at + 1);
  return end != std::string::npos && p[end] == 'd' && p.find('%', end) == std::string::npos;
}

}  // namespace

int run_still(const Settings& s, const CommandOptions& o) {
  if (o.format != "bmp" && o.format != "jpeg" && o.format != "raw") {
    std::fprintf(stderr, "kelmcap: error: --format must be bmp, jpeg or raw\n");
    return kExitUsage;
  }
  if (o.count < 1 || o.quality < 1 || o.quality > 100) {
    std::fprintf(stderr, "kelmcap: error: --count must be at least 1 and --quality 1..100\n");
    return kExitUsage;
  }
  const std::string pattern =
      o.output.empty() ? (o.format == "jpeg" ? "kelm-%04d.jpg" : "kelm-%04d.bmp") : o.output;
  if (!valid_pattern(pattern)) {
    std::fprintf(stderr, "kelmcap: error: the output name may hold one %%d (or %%04d) and nothing else with %%\n");
    return kExitUsage;
  }
  int code = kExitOk;
  auto session = open_or_report(s, &code);
  if (!session) return code;

  for (int i = 1; i <= o.count; ++i) {
    const std::string name = o.count == 1 && pattern.find('%') == std::string::npos
                                 ? pattern
                                 : numbered(pattern, i);
    int r;
    if (o.format == "bmp")
      r = KelmGetRgbFrameToBmp(session->handle(), &session->info(), nullptr, name.c_str());
    else if (o.format == "jpeg")
      r = KelmGetRgbFrameToJpeg(session->handle(), &session->info(), nullptr, name.c_str(), o.quality);
    else
      r = KelmGetRawFrameToBmp(session->handle(), &session->info(), name.c_str());
    if (r != KELM_OK) return fail("capturing " + name, r);
    if (!o.quiet) std::printf("%s\n", name.c_str());
  }
  return kExitOk;
}

}  // namespace kelmcap
