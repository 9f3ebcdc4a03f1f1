// MRV.INI: the one file in which the viewer keeps its settings, presets and interface texts.
//
// Behaves like the classic private-profile service: every read loads the file afresh and every
// write loads, changes one key and saves, so edits made by hand take effect at the next read.
// A missing file, section or key reads as the caller's default; the first write creates the
// file (and its folder). GUI thread only; one SettingsFile owns the file for the whole program.
#pragma once

#include <QString>

#include <cstddef>

namespace orvix::profile {

// The profile service's integer rule: optional blanks, an optional minus sign and the leading
// decimal digits give the value; no digits give 0. Values beyond 32 bits saturate.
int ParseProfileInt(const QString& text);

class SettingsFile {
 public:
  // Where MRV.INI lives: $ORVIX_CONFIG_DIR, else $XDG_CONFIG_HOME/orvix, else ~/.config/orvix.
  static QString DefaultPath();

  explicit SettingsFile(QString path = DefaultPath());
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const QString& path() const { return path_; }

  // A missing key gives `def`; a present one follows ParseProfileInt.
  int ReadInt(const char* section, const char* key, int def) const;
  // Flags read as 0 when the value is 0 and as 1 otherwise.
  bool ReadFlag(const char* section, const char* key, bool def) const;
  // Texts are cut to bufferSize - 1 characters, as a fixed read buffer with its terminator would.
  // An empty stored value reads as the default, as with the profile service's empty result.
  QString ReadString(const char* section, const char* key, const QString& def,
                     std::size_t bufferSize = 256) const;

  // Integers as signed decimal text. Returns false when the file cannot be written.
  bool WriteInt(const char* section, const char* key, int value);
  bool WriteString(const char* section, const char* key, const QString& value);

 private:
  QString path_;
};

}  // namespace orvix::profile
