// Why KelmInitialize found no free camera. The library answers only "no free camera"; the
// simulated cameras' sockets, in the folder the library documents, tell whether there are
// cameras at all, whether this user may open them, or whether another program holds them.
#pragma once

#include <string>

namespace kelm::gst {

// In words a pipeline user acts on.
struct OpenFailure {
  enum Cause { NoCamera, Busy, PermissionDenied } cause = NoCamera;
  std::string text;
};

// wanted: the camera property (-1 any); passed: a camera after the wanted index opened;
// status: the library's last answer.
OpenFailure diagnose_open_failure(int wanted, bool passed, int status);

}  // namespace kelm::gst
