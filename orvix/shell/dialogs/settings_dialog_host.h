// What the two settings dialogs borrow from the control panel: its camera, its capture record,
// its settings and the panel operations they trigger. The panel outlives every dialog; the
// dialogs write the panel's fields directly, as the panel expects. GUI thread.
#pragma once

#include <functional>

#include "orvix/profile/panel_settings.h"
#include "orvix/session/capture_record.h"

namespace orvix {

class CameraSession;

namespace shell {

struct SettingsDialogHost {
  CameraSession* session;             // null: no camera is open
  int deviceType;                     // 0..6
  CaptureRecord& capInfo;             // Width, Height, OffsetH, OffsetV and Control are used
  profile::PanelSettings& settings;   // the display flags, bCaptureRaw, bSaveAutoDetect,
                                      // nFocusStep, nLedValue
  bool& paused;                       // the panel's paused flag
  std::function<void()> applyDisplayFlags;        // pushes the four display flags to the library
  std::function<void(bool on)> setCardDetection;  // the panel's card mode
  std::function<void(bool on)> saveAutoDetectChanged = {};  // optional: after bSaveAutoDetect changed
};

}  // namespace shell
}  // namespace orvix
