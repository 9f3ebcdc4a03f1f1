// The boundary of the library: no exception leaves an export.
#pragma once

#include <exception>

#include "kelmapi.h"
#include "trace.h"

namespace kelm {

// Runs fn; an exception becomes `on_exception` (the export's own failure code).
template <typename Fn>
KelmStatus guarded(const char* name, KelmStatus on_exception, Fn&& fn) noexcept {
  try {
    return fn();
  } catch (const std::exception& e) {
    KELM_TRACE("%s: %s", name, e.what());
  } catch (...) {
    KELM_TRACE("%s: unknown exception", name);
  }
  return on_exception;
}

}  // namespace kelm
