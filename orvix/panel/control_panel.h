// The control panel: the frame window's only page. It owns the camera and drives it.
// GUI thread only.
#pragma once

#include <QWidget>

#include <cstdint>

namespace orvix::profile {
class SettingsFile;
}
namespace orvix::shell {
class FrameServices;
}

namespace orvix::panel {

class ControlPanel : public QWidget {
  Q_OBJECT
 public:
  ControlPanel(profile::SettingsFile& settings, shell::FrameServices& frame, int deviceType,
               std::uint16_t languageId, QWidget* parent = nullptr);
  ~ControlPanel() override;

  // The page's initialisation, run once when the frame creates its pages.
  void Initialize();
  // Saves the settings and releases the camera; safe to call more than once, and run by the
  // destructor when nobody did.
  void Teardown();

  // A wheel step from the frame window (key-state flags of wheel_keys.h, signed delta).
  // Returns true when handled (a camera is open).
  bool HandleWheel(unsigned keyFlags, int delta);
  void StartAutoFocus();

 private:
  profile::SettingsFile& settings_file_;
  shell::FrameServices& frame_;
  int device_type_;
  std::uint16_t language_id_;
  bool torn_down_ = false;
};

}  // namespace orvix::panel
