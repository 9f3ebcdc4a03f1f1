/*
 * Builds capture file names by plain concatenation, and reverses that rule for a file the user
 * picked by splitting it into folder, lower-cased base and a trailing number that the next names
 * count from. Folders keep their trailing '/', so the parts join without a separator.
 */
#include "orvix/shell/capture_naming.h"

#include <climits>

namespace orvix::shell {

QString StillFileName(const profile::CaptureNames& names, StillKind kind) {
  return names.stillFolder + names.stillBase + QString::number(names.stillIndex) +
         (kind == StillKind::Jpeg ? QStringLiteral(".Jpg") : QStringLiteral(".bmp"));
}

QString VideoFileName(const profile::CaptureNames& names) {
  return names.videoFolder + names.videoBase + QString::number(names.videoIndex) +
         QStringLiteral(".avi");
}

void ApplyChosenFile(profile::CaptureNames& names, ChosenKind kind, const QString& fullPath,
                     const QString& fileName) {
  const QString extension = kind == ChosenKind::Still ? QStringLiteral(".bmp")
                                                      : QStringLiteral(".avi");
  const qsizetype slash = fullPath.lastIndexOf(u'/');
  const QString folder = slash >= 0 ? fullPath.left(slash + 1) : QString();

  // Lower-casing first makes the extension match case-insensitive: "Scan7.BMP" becomes "scan7.bmp"
  // and is cut to "scan7".
  QString base = fileName.toLower();
  const qsizetype dot = base.indexOf(extension);
  if (dot >= 0) base.truncate(dot);

  // Scans back over trailing digits but stops at position 1, so an all-digit name keeps its first
  // character as the base: "2024" gives base "2" and index 24.
  qsizetype digitsFrom = base.size();
  while (digitsFrom > 1 && base[digitsFrom - 1] >= u'0' && base[digitsFrom - 1] <= u'9')
    --digitsFrom;
  int index = 0;
  if (digitsFrom < base.size()) {
    // Leading zeros are fine; a number past 32 bits saturates rather than wrapping.
    bool ok = false;
    const long long value = base.mid(digitsFrom).toLongLong(&ok);
    index = !ok || value > INT_MAX ? INT_MAX : static_cast<int>(value);
    base.truncate(digitsFrom);
  }

  if (kind == ChosenKind::Still) {
    names.stillFolder = folder;
    names.stillBase = base;
    names.stillIndex = index;
  } else {
    names.videoFolder = folder;
    names.videoBase = base;
    names.videoIndex = index;
  }
}

}  // namespace orvix::shell
