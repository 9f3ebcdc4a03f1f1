// Names of still pictures and videos: folder + base name + running number + extension, and
// the rule that takes folder, base name and number from a file the user picked.
#pragma once

#include "orvix/profile/frame_settings.h"

#include <QString>

namespace orvix::shell {

enum class StillKind { Bmp, Jpeg };
enum class ChosenKind { Still, Video };

// "folder" "base" "index" ".bmp" / ".Jpg".
QString StillFileName(const profile::CaptureNames& names, StillKind kind);
// "folder" "base" "index" ".avi".
QString VideoFileName(const profile::CaptureNames& names);

// Takes folder (up to and including the last '/', else empty), base name (lower-cased, cut
// before the first ".bmp"/".avi") and index (trailing digits, never the first character) from
// a chosen file into the still or video values.
void ApplyChosenFile(profile::CaptureNames& names, ChosenKind kind, const QString& fullPath,
                     const QString& fileName);

}  // namespace orvix::shell
