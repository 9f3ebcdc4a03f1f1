// Diagnostic lines of the library: written to stderr when KELM_TRACE=1, otherwise skipped before
// any formatting happens.
#pragma once

namespace kelm {

bool trace_enabled();
void trace_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelm

#define KELM_TRACE(...)                                  \
  do {                                                   \
    if (::kelm::trace_enabled()) ::kelm::trace_line(__VA_ARGS__); \
  } while (0)
