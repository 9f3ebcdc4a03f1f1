// The program's start-up and exit: device names, system language, the device-type choice and
// the frame window. Needs a QApplication; GUI thread only.
#pragma once

#include "orvix/profile/device_names.h"

#include <cstdint>
#include <functional>

namespace orvix::profile {
class SettingsFile;
}

namespace orvix::shell {

class DeviceTypeDialog;
class FrameDialog;

class ViewerApp {
 public:
  // `languageId`: the system language identifier (profile::SystemLanguageId() in the program).
  ViewerApp(profile::SettingsFile& settings, std::uint16_t languageId);
  ViewerApp(const ViewerApp&) = delete;
  ViewerApp& operator=(const ViewerApp&) = delete;

  // Runs the device-type dialog and, unless it is cancelled, the frame window; then writes the
  // device names back. Returns the program's exit status (0).
  int Run();

  // Hooks for tests: called with each dialog just before it runs modally.
  std::function<void(DeviceTypeDialog&)> onDeviceTypeDialog;
  std::function<void(FrameDialog&)> onFrameDialog;

  int deviceType() const { return device_type_; }
  std::uint16_t languageId() const { return language_id_; }
  const profile::DeviceNames& deviceNames() const { return names_; }

 private:
  profile::SettingsFile& settings_;
  profile::DeviceNames names_;
  std::uint16_t language_id_;
  int device_type_ = -1;
};

}  // namespace orvix::shell
