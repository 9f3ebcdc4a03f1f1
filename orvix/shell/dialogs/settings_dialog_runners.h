// The control panel's "通用设置" and "特殊设置" buttons: run the dialogs modally over the
// panel's camera, state and operations. GUI thread.
#pragma once

namespace orvix::panel {
class ControlPanel;
}

namespace orvix::shell {

void RunGeneralSettings(panel::ControlPanel& panel);
void RunSpecialSettings(panel::ControlPanel& panel);

}  // namespace orvix::shell
