/*
 * Keeps the seven device names in one settings section, under keys made of a prefix plus the
 * index. Loading falls back to the built-in name key by key, and saving writes all seven back.
 */
#include "orvix/profile/device_names.h"

#include "orvix/profile/settings_file.h"
#include "orvix/profile/settings_keys.h"

namespace orvix::profile {
namespace {

// Index 3 gives the prefix followed by "3".
QByteArray Key(int index) { return keys::kDeviceNamePrefix + QByteArray::number(index); }

constexpr std::size_t kNameBuffer = 260;

}  // namespace

const DeviceNames& DefaultDeviceNames() {
  // A function-local static, built on the first call and shared by every later one, so
  // LoadDeviceNames does not rebuild it for each key.
  static const DeviceNames names{
      QStringLiteral("RO130"),   QStringLiteral("RU200"),   QStringLiteral("RE300"),
      QStringLiteral("DO300-R"), QStringLiteral("VE300-Z"), QStringLiteral("ZE130-V"),
      QStringLiteral("VA130-D")};
  return names;
}

DeviceNames LoadDeviceNames(const SettingsFile& file) {
  DeviceNames names;
  for (int i = 0; i < kDeviceCount; ++i) {
    const auto slot = static_cast<std::size_t>(i);
    names[slot] = file.ReadString(keys::kDeviceNameSection, Key(i).constData(),
                                  DefaultDeviceNames()[slot], kNameBuffer);
  }
  return names;
}

void SaveDeviceNames(SettingsFile& file, const DeviceNames& names) {
  for (int i = 0; i < kDeviceCount; ++i)
    file.WriteString(keys::kDeviceNameSection, Key(i).constData(),
                     names[static_cast<std::size_t>(i)]);
}

}  // namespace orvix::profile
