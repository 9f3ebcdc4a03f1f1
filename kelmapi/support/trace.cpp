#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kelm {

bool trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("KELM_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void trace_line(const char* fmt, ...) {
  // One fprintf per line so lines from different threads do not interleave.
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  std::size_t n = std::strlen(line);
  const char* nl = (n > 0 && line[n - 1] == '\n') ? "" : "\n";
  std::fprintf(stderr, "kelmapi: %s%s", line, nl);
}

}  // namespace kelm
