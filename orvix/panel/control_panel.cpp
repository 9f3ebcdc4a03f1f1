#include "orvix/panel/control_panel.h"

namespace orvix::panel {

ControlPanel::ControlPanel(profile::SettingsFile& settings, shell::FrameServices& frame,
                           int deviceType, std::uint16_t languageId, QWidget* parent)
    : QWidget(parent),
      settings_file_(settings),
      frame_(frame),
      device_type_(deviceType),
      language_id_(languageId) {
  setObjectName(QStringLiteral("controlPanel"));
}

ControlPanel::~ControlPanel() { Teardown(); }

void ControlPanel::Initialize() {}

void ControlPanel::Teardown() {
  if (torn_down_) return;
  torn_down_ = true;
}

bool ControlPanel::HandleWheel(unsigned keyFlags, int delta) {
  Q_UNUSED(keyFlags);
  Q_UNUSED(delta);
  return false;
}

void ControlPanel::StartAutoFocus() {}

}  // namespace orvix::panel
