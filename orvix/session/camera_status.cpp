/*
 * Turns a library status code into one translated sentence for the user. Each known CameraStatus
 * value picks a fixed English text, looked up in the "orvix::CameraStatus" translation context.
 * Any other integer gets a numbered fallback sentence instead, so every input gets some sentence.
 * Nothing is shared between calls, which is why any thread may call it.
 */
#include "orvix/session/camera_status.h"

#include <QCoreApplication>

namespace orvix {

QString statusCause(int status) {
  // Stays null only until a case sets it; every known case assigns a literal before its break, so
  // the final translate call always gets text.
  const char* text = nullptr;
  switch (status) {
    case StatusOk: text = "Success."; break;
    case StatusNoHandle: text = "No camera is open (or the calibration file name is empty)."; break;
    case StatusMissingArgument: text = "A required buffer, record or file name is missing."; break;
    case StatusFile: text = "The file could not be opened, created or loaded."; break;
    case StatusFrame: text = "The frame transfer failed: the camera was unplugged or did not answer."; break;
    case StatusNoView: text = "The live view is not running."; break;
    case StatusNoDevice:
      text =
          "No free camera was found: none is attached, another program holds it, or you lack the "
          "permission to open it (install the camera's udev rule). With no camera attached, start "
          "kelm-simcam.";
      break;
    case StatusRefused: text = "Refused in the current state (the view is minimised, maximised or not paused)."; break;
    case StatusBusy: text = "The live view is running; stop it first."; break;
    case StatusBufferExists: text = "Internal error: a buffer already exists."; break;
    case StatusNoMemory: text = "Out of memory."; break;
    case StatusRead: text = "Reading from the camera failed or timed out."; break;
    case StatusWrite: text = "Writing to the camera failed or timed out."; break;
    case StatusAlreadyOpen: text = "Internal error: the camera is already open."; break;
    case StatusAviStream: text = "The video stream could not be created."; break;
    case StatusAviFormat: text = "The video format could not be set."; break;
    case StatusNoPausedCopy: text = "No paused picture exists."; break;
    // Unknown codes, e.g. 5 or 256, return early with the number put into %1, since there is no
    // fixed text to translate.
    default:
      return QCoreApplication::translate("orvix::CameraStatus", "Unknown camera status %1.").arg(status);
  }
  return QCoreApplication::translate("orvix::CameraStatus", text);
}

}  // namespace orvix
