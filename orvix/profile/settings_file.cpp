#include "orvix/profile/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// Debian builds the SimpleIni library with the ICU converter; the header must agree with it.
// Only the narrow interface is used: UTF-8 bytes as they are, decoded by Qt.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <climits>
#include <string>

namespace orvix::profile {
namespace {

constexpr char kFileName[] = "MRV.INI";

bool Load(const QString& path, CSimpleIniA& ini) {
  ini.SetUnicode(true);
  ini.SetMultiKey(false);
  ini.SetSpaces(false);  // "key=value", as the classic profile format writes it
  const QByteArray native = QFile::encodeName(path);
  return ini.LoadFile(native.constData()) >= 0;
}

const char* Lookup(const QString& path, const char* section, const char* key, CSimpleIniA& ini) {
  if (!Load(path, ini)) return nullptr;
  return ini.GetValue(section, key, nullptr);
}

}  // namespace

int ParseProfileInt(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && text[i] == u'-') {
    negative = true;
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i].unicode() - u'0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

QString SettingsFile::DefaultPath() {
  QString dir = qEnvironmentVariable("ORVIX_CONFIG_DIR");
  if (dir.isEmpty()) {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    dir = base + QStringLiteral("/orvix");
  }
  return QDir(dir).filePath(QString::fromLatin1(kFileName));
}

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

int SettingsFile::ReadInt(const char* section, const char* key, int def) const {
  CSimpleIniA ini;
  const char* value = Lookup(path_, section, key, ini);
  return value ? ParseProfileInt(QString::fromUtf8(value)) : def;
}

bool SettingsFile::ReadFlag(const char* section, const char* key, bool def) const {
  return ReadInt(section, key, def ? 1 : 0) != 0;
}

QString SettingsFile::ReadString(const char* section, const char* key, const QString& def,
                                 std::size_t bufferSize) const {
  CSimpleIniA ini;
  const char* value = Lookup(path_, section, key, ini);
  QString text = (value && *value) ? QString::fromUtf8(value) : def;
  const auto limit = static_cast<qsizetype>(bufferSize > 0 ? bufferSize - 1 : 0);
  if (text.size() > limit) {
    // Never split a surrogate pair: a cut character is dropped whole.
    qsizetype cut = limit;
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    text.truncate(cut);
  }
  return text;
}

bool SettingsFile::WriteInt(const char* section, const char* key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool SettingsFile::WriteString(const char* section, const char* key, const QString& value) {
  CSimpleIniA ini;
  Load(path_, ini);  // a missing file starts empty
  ini.SetValue(section, key, value.toUtf8().constData());
  std::string data;
  if (ini.Save(data) < 0) return false;

  // Written whole and renamed into place, so a crash never leaves half a settings file.
  if (!QDir().mkpath(QFileInfo(path_).absolutePath())) return false;
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(data.data(), static_cast<qint64>(data.size()));
  return file.commit();
}

}  // namespace orvix::profile
