/*
 * Opens either settings dialog modally over a host built from the control panel. The host carries
 * the panel's session only when it has a camera, references to its record, settings and paused
 * flag, and callbacks into panel operations. exec() blocks until the dialog closes, so the local
 * host outlives every use the dialog makes of it.
 */
#include "orvix/shell/dialogs/settings_dialog_runners.h"

#include "orvix/panel/control_panel.h"
#include "orvix/shell/dialogs/general_settings_dialog.h"
#include "orvix/shell/dialogs/special_settings_dialog.h"

namespace orvix::shell {

namespace {

SettingsDialogHost HostOf(panel::ControlPanel& panel) {
  panel::PanelState& state = panel.state();
  return SettingsDialogHost{
      panel.hasCamera() ? &panel.session() : nullptr,
      panel.deviceType(),
      state.capInfo,
      state.settings,
      state.paused,
      [&panel] { panel.ApplyDisplayFlags(); },
      [&panel](bool on) { panel.SetCardDetection(on); },
      // The card worker picks the flag up with the display state.
      [&panel](bool) { panel.ApplyDisplayFlags(); },
  };
}

}  // namespace

void RunGeneralSettings(panel::ControlPanel& panel) {
  SettingsDialogHost host = HostOf(panel);
  GeneralSettingsDialog dialog(host, panel.window());
  dialog.exec();
}

void RunSpecialSettings(panel::ControlPanel& panel) {
  SettingsDialogHost host = HostOf(panel);
  SpecialSettingsDialog dialog(host, panel.window());
  dialog.exec();
}

}  // namespace orvix::shell
