// The frame window's stored state: always-on-top and the capture folders, base names and
// counters. Read when the frame opens, written when it closes.
#pragma once

#include <QString>

namespace orvix::profile {

class SettingsFile;

struct CaptureNames {
  QString stillFolder;  // ends in '/' when set from a chosen file
  QString stillBase = QStringLiteral("Capture");
  int stillIndex = 0;
  QString videoFolder;
  QString videoBase = QStringLiteral("Video");
  int videoIndex = 0;

  bool operator==(const CaptureNames&) const = default;
};

struct FrameSettings {
  bool mostTop = true;  // on exactly when the stored value is 1
  CaptureNames names;
};

// The folders default to the home directory with a trailing '/'.
FrameSettings LoadFrameSettings(const SettingsFile& file);
// Writes bMostTop, the capture keys and strMainTitle, in that order.
void SaveFrameSettings(SettingsFile& file, const FrameSettings& settings,
                       const QString& mainTitle);

}  // namespace orvix::profile
