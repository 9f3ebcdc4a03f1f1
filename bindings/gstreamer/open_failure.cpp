/*
 * Builds a readable reason for a failed open by counting the simulated camera sockets in the
 * device folder: how many match the wanted index, and how many of those this user may read and
 * write. The two counts and the passed flag choose one of three causes. Each message ends with the
 * library's status and the same hint about tracing and setting up a real camera.
 */
#include "open_failure.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelm::gst {

namespace {

// Where the library looks for simulated cameras (KELM_DEVICE_DIR, as the README documents).
std::string device_dir() {
  // An empty variable counts as unset, so the order is KELM_DEVICE_DIR, then a kelm folder under
  // XDG_RUNTIME_DIR, then a per-user folder such as /tmp/kelm-1000 for uid 1000.
  if (const char* d = std::getenv("KELM_DEVICE_DIR"); d && *d) return d;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/kelm";
  return "/tmp/kelm-" + std::to_string(::getuid());
}

constexpr const char* kTraceHint =
    " (KELM_TRACE=1 shows the library's reason for each camera; a real camera needs its ids in "
    "KELM_USB_IDS and the udev rule)";

}  // namespace

OpenFailure diagnose_open_failure(int wanted, bool passed, int status) {
  int present = 0, permitted = 0;
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields no entries, so both counts stay zero.
  for (const auto& entry : std::filesystem::directory_iterator(device_dir(), ec)) {
    const std::string name = entry.path().filename().string();
    // Only names that start with usbscan and have more after it count; atoi reads the rest, so
    // usbscan3 gives index 3 and a non-numeric tail gives 0.
    if (name.rfind("usbscan", 0) != 0 || name.size() == 7) continue;
    const int index = std::atoi(name.c_str() + 7);
    if (wanted >= 0 && index != wanted) continue;
    ++present;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) ++permitted;
  }
  const std::string which = wanted < 0 ? "no free camera" : "camera " + std::to_string(wanted) + " is not free";
  const std::string code = " (status " + std::to_string(status) + ")";
  // Sockets exist but this user may open none of them, so permission is the cause.
  if (present > 0 && permitted == 0)
    return {OpenFailure::PermissionDenied, which + ": permission denied" + code + kTraceHint};
  // If some camera is open to this user, or a later index opened, the wanted camera exists but is
  // held.
  if (present > 0 || passed)
    return {OpenFailure::Busy, which + ": held by another program" + code + kTraceHint};
  return {OpenFailure::NoCamera,
          (wanted < 0 ? std::string("no camera found") : "camera " + std::to_string(wanted) + " not found") +
              ": none plugged in and no kelm-simcam running" + code + kTraceHint};
}

}  // namespace kelm::gst
