/*
 * Maps FrameSettings onto the settings file's main section. Loading reads each key with its own
 * default, and saving writes the same keys back, followed by a window title supplied by the
 * caller.
 */
#include "orvix/profile/frame_settings.h"

#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"

#include <QDir>

namespace orvix::profile {

namespace k = keys;

FrameSettings LoadFrameSettings(const SettingsFile& file) {
  // The home directory with a trailing slash is the default for both capture folders, so a file
  // name can be appended to it directly.
  const QString home = QDir::homePath() + u'/';
  FrameSettings s;
  // Any stored value other than 1, such as 0 or 2, turns always-on-top off; a missing key defaults
  // to 1, which means on.
  s.mostTop = file.ReadInt(k::kMainSection, k::kMostTop, 1) == 1;
  CaptureNames& n = s.names;
  // Counters default to 0 and are taken as stored, with no range check here.
  n.stillIndex = file.ReadInt(k::kMainSection, k::kCaptureIndex, 0);
  n.stillFolder = file.ReadString(k::kMainSection, k::kFullPath, home);
  n.stillBase = file.ReadString(k::kMainSection, k::kFileName, QStringLiteral("Capture"));
  n.videoIndex = file.ReadInt(k::kMainSection, k::kVideoCaptureIndex, 0);
  n.videoFolder = file.ReadString(k::kMainSection, k::kVideoFullPath, home);
  n.videoBase = file.ReadString(k::kMainSection, k::kVideoFileName, QStringLiteral("Video"));
  return s;
}

void SaveFrameSettings(SettingsFile& file, const FrameSettings& s, const QString& mainTitle) {
  const CaptureNames& n = s.names;
  file.WriteInt(k::kMainSection, k::kMostTop, s.mostTop ? 1 : 0);
  file.WriteInt(k::kMainSection, k::kCaptureIndex, n.stillIndex);
  file.WriteString(k::kMainSection, k::kFullPath, n.stillFolder);
  file.WriteString(k::kMainSection, k::kFileName, n.stillBase);
  file.WriteInt(k::kMainSection, k::kVideoCaptureIndex, n.videoIndex);
  file.WriteString(k::kMainSection, k::kVideoFullPath, n.videoFolder);
  file.WriteString(k::kMainSection, k::kVideoFileName, n.videoBase);
  // The title is not part of FrameSettings; the caller passes it in, and it is the last key
  // written.
  file.WriteString(k::kMainSection, k::kStrMainTitle, mainTitle);
}

}  // namespace orvix::profile
