// The seven device names shown in the device-type dialog, section "DeviceName" of MRV.INI.
#pragma once

#include <QString>

#include <array>

namespace orvix::profile {

class SettingsFile;

inline constexpr int kDeviceCount = 7;
using DeviceNames = std::array<QString, kDeviceCount>;

// "RO130", "RU200", "RE300", "DO300-R", "VE300-Z", "ZE130-V", "VA130-D".
const DeviceNames& DefaultDeviceNames();
// An empty or missing key takes the default name; names are cut to 259 characters.
DeviceNames LoadDeviceNames(const SettingsFile& file);
void SaveDeviceNames(SettingsFile& file, const DeviceNames& names);

}  // namespace orvix::profile
