// The library's status codes as the viewer names them, and a sentence for the user for each.
// Values are the library's own (checked against its header where the library is included).
#pragma once

#include <QString>

namespace orvix {

enum CameraStatus : int {
  StatusOk = 0,
  StatusNoHandle = 1,
  StatusMissingArgument = 2,
  StatusFile = 3,
  StatusFrame = 4,
  StatusNoView = 7,
  StatusNoDevice = 9,
  StatusRefused = 10,
  StatusBusy = 17,
  StatusBufferExists = 18,
  StatusNoMemory = 19,
  StatusRead = 20,
  StatusWrite = 21,
  StatusAlreadyOpen = 22,
  StatusAviStream = 23,
  StatusAviFormat = 24,
  StatusNoPausedCopy = 255,
};

// A readable cause for any status the library returns (also unknown ones); any thread.
QString statusCause(int status);

}  // namespace orvix
