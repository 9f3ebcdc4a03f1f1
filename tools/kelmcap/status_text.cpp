/*
 * Maps each status code the library returns to one sentence that a user can act on. The returned
 * pointers are string literals, so callers may keep or print them without freeing anything. Any
 * code not listed, including negative or future ones, falls through to "unknown status".
 */
#include "status_text.h"

namespace kelmcap {

const char* status_text(int status) {
  switch (status) {
    case KELM_OK: return "success";
    case KELM_ERR_HANDLE: return "no camera object (or an empty calibration file name)";
    case KELM_ERR_ARGUMENT: return "missing or unusable argument (buffer, size or file name)";
    case KELM_ERR_FILE: return "the file could not be opened, created or written";
    case KELM_ERR_FRAME: return "the frame transfer failed (camera unplugged or not answering)";
    case KELM_ERR_NO_VIEW: return "no live view is running";
    case KELM_ERR_NO_DEVICE:
      // This is the only message that points the user at the environment and a simulated camera,
      // since it is the usual first failure.
      return "no free camera found (is one plugged in, or kelm-simcam running? see KELM_DEVICE_DIR, "
             "KELM_USB_IDS and KELM_TRACE=1)";
    case KELM_ERR_STATE: return "refused in the current state";
    case KELM_ERR_BUSY: return "busy: a live view is running";
    case KELM_ERR_BUFFER_EXISTS: return "internal: buffer already exists";
    case KELM_ERR_NO_MEMORY: return "out of memory";
    case KELM_ERR_READ: return "reading from the camera failed or timed out";
    case KELM_ERR_WRITE: return "writing to the camera failed or timed out";
    case KELM_ERR_ALREADY_OPEN: return "internal: device already open";
    case KELM_ERR_AVI_STREAM: return "the AVI video stream could not be created";
    case KELM_ERR_AVI_FORMAT: return "the AVI video format could not be set";
    case KELM_ERR_NO_PAUSED_COPY: return "no paused picture exists";
  }
  // Reached by every status outside the switch.
  return "unknown status";
}

}  // namespace kelmcap
